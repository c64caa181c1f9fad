#include "log_line.h"

#include <cstdio>
#include <ctime>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace dorrin {

LocalTime localNow() {
#ifdef _WIN32
  // The system's time zone, as the taskbar clock shows it. The C runtime's localtime_s would
  // parse a TZ variable of its own format instead, and reads an IANA name that a Unix-style
  // shell leaves behind (TZ=Asia/Shanghai) as UTC.
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
#else
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
#endif
}

namespace {
std::string formatTime(const LocalTime& t, char dateSeparator) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d%c%02d%c%02d %02d:%02d:%02d", t.year, dateSeparator,
                t.month, dateSeparator, t.day, t.hour, t.minute, t.second);
  return buffer;
}
}  // namespace

std::string passTimeStamp(const LocalTime& t) { return formatTime(t, '-'); }
std::string logTimeStamp(const LocalTime& t) { return formatTime(t, '/'); }

std::string logLine(const LocalTime& t, const std::vector<std::string>& errors) {
  std::string line = logTimeStamp(t) + " [";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) line += ' ';
    line += errors[i];
  }
  line += ']';
  return line;
}

}  // namespace dorrin
