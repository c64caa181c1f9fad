// The rules that the process start is made of, the same on every platform: the Windows lookup
// along PATH and PATHEXT, its command-line quoting, and what Windows takes whole as a command
// line. Run on Linux and, in the Windows build, under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process_start.h"

namespace dorrin {
namespace {

namespace fs = std::filesystem;

struct TempTree {
  fs::path root = fs::temp_directory_path() /
                  ("dorrin-path-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  TempTree() { fs::create_directories(root); }
  ~TempTree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string dir(const std::string& name) {
    fs::create_directories(root / name);
    return utf8FromPath(root / name);
  }
  void file(const std::string& path) { std::ofstream(root / path) << "x"; }
};

std::string inDir(const std::string& dir, const std::string& name) {
  return utf8FromPath(pathFromUtf8(dir) / name);
}

TEST(FindOnWindowsPath, DirectoriesThenExtensionsInOrder) {
  TempTree t;
  const std::string a = t.dir("a"), b = t.dir("b"), c = t.dir("c");
  t.file("b/rundll32.exe");
  t.file("b/rundll32.bat");
  t.file("c/rundll32.com");
  t.dir("a/rundll32.com");  // a directory never counts
  const std::string path = a + ";" + b + ";" + c;

  struct Case {
    std::string pathVar, pathExt, found;
  };
  for (const Case& k : std::vector<Case>{
           // default .com;.exe;.bat;.cmd: b comes before c
           {path, "", inDir(b, "rundll32.exe")},
           // compared in lower case, in PATHEXT order
           {path, ".BAT;.EXE", inDir(b, "rundll32.bat")},
           {path, ";;.Exe;", inDir(b, "rundll32.exe")},
           {c + ";" + b, "", inDir(c, "rundll32.com")},
           {";" + b, ".cmd", ""},  // nothing with that extension
           {"", "", ""},
           {"relative;.", "", ""},  // the current directory is never searched
           {"\"" + b + "\"", ".exe", inDir(b, "rundll32.exe")},
       }) {
    auto found = findOnWindowsPath("rundll32", k.pathVar, k.pathExt);
    EXPECT_EQ(found.value_or(""), k.found) << k.pathVar << " | " << k.pathExt;
  }
}

TEST(WindowsCommandLine, QuotingVectors) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {{"rundll32", "url.dll,FileProtocolHandler", "https://h/F?quantity=1&store=R1"},
            "rundll32 url.dll,FileProtocolHandler https://h/F?quantity=1&store=R1"},
           {{"a b"}, "\"a b\""},
           {{"tab\there"}, "\"tab\there\""},
           {{""}, "\"\""},
           {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
           {{"back\\slash"}, "back\\slash"},    // no quoting needed: backslashes stay as they are
           {{"a\\\"b"}, "\"a\\\\\\\"b\""},      // a\"b -> "a\\\"b"
           {{"end\\ x\\"}, "\"end\\ x\\\\\""},  // trailing backslash doubled before the quote
           {{"x", "y z", "w"}, "x \"y z\" w"},
       }) {
    EXPECT_EQ(windowsCommandLine(c.args), c.line) << c.line;
  }
}

// The limit counts UTF-16 units with the terminating NUL, so the longest line is one unit
// shorter; a NUL anywhere would end the line there.
TEST(WindowsTakesWhole, NoNulAndWithinTheLimit) {
  const std::size_t longest = kWindowsCommandLineLimit - 1;
  struct Case {
    const char* name;
    std::u16string line;
    bool whole;
  };
  for (const Case& c : std::vector<Case>{
           {"empty", u"", true},
           {"longest", std::u16string(longest, u'a'), true},
           {"one unit longer", std::u16string(longest + 1, u'a'), false},
           {"140 K units", std::u16string(140 * 1024, u'a'), false},
           {"NUL inside", std::u16string(u"rundll32 a\0b", 12), false},
           {"NUL at the end", std::u16string(u"rundll32 a\0", 11), false},
       }) {
    EXPECT_EQ(windowsTakesWhole(c.line), c.whole) << c.name;
  }
}

}  // namespace
}  // namespace dorrin
