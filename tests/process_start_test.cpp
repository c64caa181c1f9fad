#include "process_start.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace dorrin {
namespace {

namespace fs = std::filesystem;

struct TempTree {
  fs::path root = fs::temp_directory_path() / ("dorrin-path-" + std::to_string(getpid()));
  TempTree() { fs::create_directories(root); }
  ~TempTree() { fs::remove_all(root); }
  std::string dir(const std::string& name) {
    fs::create_directories(root / name);
    return (root / name).string();
  }
  std::string file(const std::string& path, bool executable = true) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << "#!/bin/sh\n";
    fs::permissions(root / path, executable ? fs::perms::owner_all : fs::perms::owner_read);
    return (root / path).string();
  }
};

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
           {path, "", b + "/rundll32.exe"},  // default .com;.exe;.bat;.cmd: b comes before c
           {path, ".BAT;.EXE", b + "/rundll32.bat"},  // compared in lower case, in PATHEXT order
           {path, ";;.Exe;", b + "/rundll32.exe"},
           {c + ";" + b, "", c + "/rundll32.com"},
           {";" + b, ".cmd", ""},  // nothing with that extension
           {"", "", ""},
           {"relative;.", "", ""},  // the current directory is never searched
           {"\"" + b + "\"", ".exe", b + "/rundll32.exe"},
       }) {
    auto found = findOnWindowsPath("rundll32", k.pathVar, k.pathExt);
    EXPECT_EQ(found.value_or(""), k.found) << k.pathVar << " | " << k.pathExt;
  }
}

TEST(FindOnPath, FirstExecutableRegularFile) {
  TempTree t;
  const std::string a = t.dir("a"), b = t.dir("b"), c = t.dir("c");
  t.file("a/xdg-open", /*executable=*/false);
  t.dir("b/xdg-open");
  const std::string inC = t.file("c/xdg-open");
  EXPECT_EQ(findOnPath("xdg-open", a + ":" + b + ":" + c).value_or(""), inC);
  EXPECT_FALSE(findOnPath("xdg-open", a + ":" + b).has_value());
  EXPECT_FALSE(findOnPath("xdg-open", "::.:relative").has_value());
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

TEST(StartDetached, MissingProgramFails) {
  EXPECT_FALSE(startDetached("/nonexistent/program", {"program"}));
}

}  // namespace
}  // namespace dorrin
