// The log line on Windows: its time stamp is the local time of the system's time zone (not UTC,
// whatever TZ says), and its bytes reach standard error as UTF-8, not converted to the console's
// or the ANSI code page.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "context.h"
#include "log_line.h"
#include "reservation_service.h"

namespace {

// Runs with and without an IANA TZ in the environment, as a Unix-style shell for Windows can
// leave it: the C runtime reads "Asia/Shanghai" as UTC, the system's zone stays what it is.
class WindowsLogLine : public testing::TestWithParam<const char*> {};

TEST_P(WindowsLogLine, TimeStampIsTheLocalTimeOfTheWindowsTimeZone) {
  // The run's TZ (a non-UTC zone) gives Wine its system time zone, so that local and UTC time
  // differ; what the C runtime makes of the variable must not matter.
  _putenv(GetParam());
  _tzset();
  for (int attempt = 0; attempt < 5; ++attempt) {
    SYSTEMTIME before{}, after{}, utc{};
    GetLocalTime(&before);
    dorrin::LocalTime now = dorrin::localNow();
    GetLocalTime(&after);
    GetSystemTime(&utc);
    if (before.wSecond != after.wSecond) continue;  // crossed a second; try again
    EXPECT_EQ(now.year, before.wYear);
    EXPECT_EQ(now.month, before.wMonth);
    EXPECT_EQ(now.day, before.wDay);
    EXPECT_EQ(now.hour, before.wHour);
    EXPECT_EQ(now.minute, before.wMinute);
    EXPECT_EQ(now.second, before.wSecond);
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    if (zone.Bias % 1440 != 0) {
      EXPECT_NE(now.hour * 60 + now.minute, utc.wHour * 60 + utc.wMinute) << "UTC, not local";
    }
    return;
  }
  FAIL() << "the clock never held still for a second";
}

INSTANTIATE_TEST_SUITE_P(Tz, WindowsLogLine, testing::Values("TZ=", "TZ=Asia/Shanghai"),
                         [](const auto& info) { return info.index == 0 ? "NoTZ" : "IanaTZ"; });

TEST(WindowsLogLineBytes, LineReachesStandardErrorAsUtf8) {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  std::wstring file =
      std::wstring(temp) + L"dorrin-log-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  std::fflush(stderr);
  int saved = _dup(_fileno(stderr));
  ASSERT_GE(saved, 0);
  ASSERT_NE(_wfreopen(file.c_str(), L"w", stderr), nullptr);

  const dorrin::Runtime runtime = dorrin::defaultRuntime("https://127.0.0.1:1");
  const std::string error = "Get https://127.0.0.1:1/门店.json: 证书链不受信任 ¥€";
  runtime.log(dorrin::logLine(runtime.now(), {error}));

  std::fflush(stderr);
  _dup2(saved, _fileno(stderr));
  _close(saved);

  FILE* in = _wfopen(file.c_str(), L"rb");
  ASSERT_NE(in, nullptr);
  std::string bytes;
  char buffer[1024];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
  std::fclose(in);
  _wremove(file.c_str());

  std::smatch match;
  const std::regex line(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[(.*)\]\r?\n$)");
  ASSERT_TRUE(std::regex_match(bytes, match, line)) << bytes;
  EXPECT_EQ(match[1].str(), error);
}

}  // namespace
