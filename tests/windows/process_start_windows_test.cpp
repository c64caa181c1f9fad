// The browser start on Windows itself: rundll32 looked up along a PATH read as UTF-16 (with a
// directory of Chinese name), PATHEXT order, no search of the current directory, batch files
// refused, the started program's own CommandLineToArgvW view of its arguments, and a link handed
// over whole or not at all.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "context.h"
#include "fakes.h"
#include "process_start.h"
#include "reservation_link.h"

namespace fs = std::filesystem;

namespace {

std::wstring env(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  return n == 0 ? std::wstring() : value.substr(0, n);
}

std::string utf8(const std::wstring& text) {
  std::u8string bytes = fs::path(text).u8string();
  return std::string(bytes.begin(), bytes.end());
}

std::string unhex(const std::string& field) {
  std::string out;
  for (std::size_t i = 1; i + 1 < field.size(); i += 2) {
    out += static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16));
  }
  return out;
}

struct Record {
  std::string program;
  std::vector<std::string> argv;
};

// Waits for the fake's record; nothing when it did not come within `limit`. A record that
// cannot be opened or read whole yet is waited for too: on a heavily loaded machine the wait
// once gave up at once on records that the fake did write.
std::optional<Record> awaitRecord(const fs::path& file, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::error_code ec;
    if (fs::exists(file, ec)) {
      FILE* in = _wfopen(file.c_str(), L"rb");
      if (in == nullptr) continue;
      std::string text;
      char buffer[4096];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
      std::fclose(in);
      if (text.empty() || text.back() != '\n') continue;
      Record record;
      std::size_t start = 0;
      std::vector<std::string> fields;
      while (start < text.size() && text[start] != '\n') {
        std::size_t end = text.find_first_of(" \n", start);
        fields.push_back(unhex(text.substr(start, end - start)));
        start = end + (text[end] == ' ' ? 1 : 0);
      }
      if (fields.empty()) return std::nullopt;
      record.program = fields[0];
      record.argv.assign(fields.begin() + 1, fields.end());
      return record;
    }
  }
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string repeat(const std::string& piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

class WindowsBrowserStart : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPath_ = env(L"PATH");
    savedPathExt_ = env(L"PATHEXT");
    savedCwd_ = fs::current_path();
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    root_ = fs::path(temp) / (L"dorrin-start-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter_++));
    fs::remove_all(root_);
    // A directory name that the ANSI code page of a non-Chinese system cannot hold.
    chinese_ = root_ / L"浏览器 打开器";
    fs::create_directories(chinese_);
    outputs_ = root_ / L"records";
    fs::create_directories(outputs_);
  }

  void TearDown() override {
    SetEnvironmentVariableW(L"PATH", savedPath_.c_str());
    SetEnvironmentVariableW(L"PATHEXT", savedPathExt_.empty() ? nullptr : savedPathExt_.c_str());
    SetEnvironmentVariableW(L"DORRIN_FAKE_RUNDLL32_OUT", nullptr);
    fs::current_path(savedCwd_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void placeFake(const fs::path& dir, const std::wstring& fileName) {
    fs::create_directories(dir);
    fs::copy_file(fs::path(DORRIN_FAKE_RUNDLL32), dir / fileName,
                  fs::copy_options::overwrite_existing);
  }

  // Sets PATH (and PATHEXT, unless nullptr), starts the browser for `link`, returns the result
  // and the record file the fake would write.
  bool start(const std::wstring& path, const wchar_t* pathExt, const std::string& link,
             fs::path& record) {
    record = outputs_ / (L"record-" + std::to_wstring(records_++) + L".txt");
    SetEnvironmentVariableW(L"DORRIN_FAKE_RUNDLL32_OUT", record.c_str());
    SetEnvironmentVariableW(L"PATH", path.c_str());
    SetEnvironmentVariableW(L"PATHEXT", pathExt);
    bool started = dorrin::startBrowserProcess(link);
    SetEnvironmentVariableW(L"PATH", savedPath_.c_str());
    return started;
  }

  static inline int counter_ = 0;
  int records_ = 0;
  std::wstring savedPath_, savedPathExt_;
  fs::path savedCwd_, root_, chinese_, outputs_;
};

TEST_F(WindowsBrowserStart, ChildSeesExactlyTheArgumentsThroughAChineseNamedPathDirectory) {
  placeFake(chinese_, L"rundll32.exe");
  const std::vector<std::string> links = {
      "https://reserve-prime.apple.com/CN/zh_CN/reserve/H?quantity=1&anchor-store=R448&"
      "store=R448&partNumber=MG7Y3CH/A&plan=unlocked",
      "https://a.example/with space/and\ttab",
      "https://a.example/\"quoted\" and \"more\"",
      "https://a.example/a&b^c|d<e>f%PATH%g!h",
      "C:\\dir\\trailing backslash\\",
      "back\\\\\"slashes\\\"before\\\\quotes\\\\",
      "https://a.example/中文/路径?门店=北京 王府井",
      "",
  };
  // The real rundll32 of the Windows folder comes later on the PATH; the first match wins.
  std::wstring path = (root_ / L"missing").wstring() + L";" + chinese_.wstring() + L";" +
                      env(L"SystemRoot") + L"\\system32";
  for (const auto& link : links) {
    SCOPED_TRACE(link);
    fs::path record;
    ASSERT_TRUE(start(path, L".COM;.EXE;.BAT;.CMD", link, record));
    auto seen = awaitRecord(record, std::chrono::seconds(120));
    ASSERT_TRUE(seen.has_value()) << "the fake rundll32 left no record";
    EXPECT_EQ(lowerAscii(seen->program), lowerAscii(utf8((chinese_ / L"rundll32.exe").wstring())));
    EXPECT_EQ(seen->argv,
              (std::vector<std::string>{"rundll32", "url.dll,FileProtocolHandler", link}));
  }
}

TEST_F(WindowsBrowserStart, PathextOrderPicksTheProgram) {
  placeFake(chinese_, L"rundll32.exe");
  placeFake(chinese_, L"rundll32.com");
  struct Case {
    const wchar_t* pathExt;
    const char* expected;
  };
  const Case cases[] = {
      {L".EXE;.COM", "rundll32.exe"}, {L".COM;.EXE", "rundll32.com"},
      {L".exe;.com", "rundll32.exe"}, {L";;.Exe;", "rundll32.exe"},
      {nullptr, "rundll32.com"},  // unset: .com, .exe, .bat, .cmd
      {L"", "rundll32.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    fs::path record;
    ASSERT_TRUE(start(chinese_.wstring(), c.pathExt, "https://a.example/", record));
    auto seen = awaitRecord(record, std::chrono::seconds(120));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(lowerAscii(fs::path(std::u8string(seen->program.begin(), seen->program.end()))
                             .filename()
                             .string()),
              c.expected);
  }
}

TEST_F(WindowsBrowserStart, CurrentDirectoryIsNotSearched) {
  placeFake(chinese_, L"rundll32.exe");
  fs::current_path(chinese_);
  fs::path record;
  // Empty, "." and relative entries all stand for the current directory.
  EXPECT_FALSE(start((root_ / L"missing").wstring() + L";;.;" + chinese_.filename().wstring(),
                     L".EXE", "https://a.example/", record));
  EXPECT_FALSE(awaitRecord(record, std::chrono::milliseconds(500)).has_value());
}

TEST_F(WindowsBrowserStart, BatchFilesAreRefusedNotRun) {
  for (const wchar_t* ext : {L".bat", L".cmd"}) {
    SCOPED_TRACE(utf8(ext));
    fs::path dir = root_ / (L"batch" + std::wstring(ext));
    fs::create_directories(dir);
    fs::path marker = dir / L"ran.txt";
    {
      std::ofstream script(dir / (L"rundll32" + std::wstring(ext)));
      script << "@echo ran > \"" << marker.string() << "\"\r\n";
    }
    // The batch file comes first by PATHEXT; a program of the same name after it is not tried.
    placeFake(dir, L"rundll32.exe");
    fs::path record;
    std::wstring pathExt = std::wstring(ext) + L";.EXE";
    EXPECT_FALSE(start(dir.wstring(), pathExt.c_str(), "https://a.example/&calc", record));
    EXPECT_FALSE(awaitRecord(record, std::chrono::milliseconds(500)).has_value());
    EXPECT_FALSE(fs::exists(marker));
  }
}

TEST_F(WindowsBrowserStart, NothingOnThePathIsAFailure) {
  fs::path record;
  EXPECT_FALSE(start(chinese_.wstring(), L".EXE", "https://a.example/", record));
  EXPECT_FALSE(start(L"", nullptr, "https://a.example/", record));
}

// The command line is "rundll32 url.dll,FileProtocolHandler " and the link. At the limit the
// fake sees the whole link; one UTF-16 unit more, or a NUL, and nothing is started (Wine would
// start it with the line cut short), which openBrowser reports with the whole link.
TEST_F(WindowsBrowserStart, ALinkIsHandedOverWholeOrNotAtAll) {
  placeFake(chinese_, L"rundll32.exe");
  const std::string base = "https://a.example/";
  const std::size_t room = dorrin::kWindowsCommandLineLimit - 1 -
                           std::string("rundll32 url.dll,FileProtocolHandler ").size() -
                           base.size();
  struct Case {
    const char* name;
    std::string link;
    bool whole;
  };
  const Case cases[] = {
      {"longest", base + std::string(room, 'x'), true},
      {"one unit longer", base + std::string(room + 1, 'x'), false},
      // Counted in UTF-16 units: three bytes of UTF-8 and one unit each, or four and two.
      {"longest, in Chinese", base + repeat("中", room), true},
      {"one unit longer, outside the BMP",
       base + std::string(room + 1 - 2 * (room / 2), 'x') + repeat("𠀀", room / 2), false},
      {"140 KB", base + std::string(140 * 1024, 'x'), false},
      {"NUL", base + "F?quantity=1" + std::string(1, '\0') + "&store=R1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path record;
    EXPECT_EQ(start(chinese_.wstring(), L".EXE", c.link, record), c.whole);
    if (c.whole) {
      auto seen = awaitRecord(record, std::chrono::seconds(120));
      ASSERT_TRUE(seen.has_value()) << "the fake rundll32 left no record";
      EXPECT_EQ(seen->argv,
                (std::vector<std::string>{"rundll32", "url.dll,FileProtocolHandler", c.link}));
    } else {
      EXPECT_FALSE(awaitRecord(record, std::chrono::milliseconds(500)).has_value());
    }
  }

  // openBrowser takes the failure path with the whole link.
  dorrin::Context ctx;
  dorrin::testing::RecordingLabels labels;
  ctx.labels = &labels;
  ctx.runtime.startBrowser = dorrin::startBrowserProcess;
  SetEnvironmentVariableW(L"PATH", chinese_.c_str());
  SetEnvironmentVariableW(L"PATHEXT", L".EXE");
  for (const Case& c : cases) {
    if (c.whole) continue;
    SCOPED_TRACE(c.name);
    labels.setNotice("before");
    dorrin::openBrowser(ctx, c.link);
    EXPECT_EQ(labels.last('n'), "打开网页失败，请自行手动操作\n" + c.link);
  }
}

}  // namespace
