#pragma once
// Local time, the two time-stamp forms and the log line of a failed fetch.

#include <string>
#include <vector>

namespace dorrin {

// Local wall-clock time, already broken down, so that formatting stays a pure function.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

LocalTime localNow();
// "YYYY-MM-DD HH:MM:SS", the monitor's pass time stamp.
std::string passTimeStamp(const LocalTime& t);
// "YYYY/MM/DD HH:MM:SS", the time stamp of a log line.
std::string logTimeStamp(const LocalTime& t);

// "YYYY/MM/DD HH:MM:SS [error error ...]", the log line of a fetch that failed at `t`; the
// caller hands it to the runtime's log.
std::string logLine(const LocalTime& t, const std::vector<std::string>& errors);

}  // namespace dorrin
