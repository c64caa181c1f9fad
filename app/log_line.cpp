#include "log_line.h"

#include <cstdio>
#include <ctime>

#include "context.h"

namespace dorrin {

LocalTime localNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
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

void writeLogLine(const Context& ctx, const std::vector<std::string>& errors) {
  std::string line = logTimeStamp(ctx.runtime.now()) + " [";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) line += ' ';
    line += errors[i];
  }
  line += ']';
  ctx.runtime.log(line);
}

}  // namespace dorrin
