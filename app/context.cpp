#include "context.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <thread>

#include "process_start.h"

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

Runtime defaultRuntime(std::string serviceOrigin, FetchOptions fetchOptions) {
  Runtime rt;
  rt.serviceBase = std::move(serviceOrigin) + std::string(kServicePath);
  rt.fetch = [options = std::move(fetchOptions)](const std::string& address) {
    return fetchDocument(address, options);
  };
  rt.startBrowser = startBrowserProcess;
  rt.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  rt.now = localNow;
  rt.log = [](const std::string& line) {
    // One write per line so that lines of concurrent finder tasks do not interleave.
    std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
  };
  return rt;
}

void startListening(Context& ctx) {
  if (!ctx.watchList.empty()) {
    ctx.listening = true;
    ctx.labels->setState("监听中");
  } else {
    ctx.labels->setNotice("请添加要监听的门店和型号");
  }
}

void pauseListening(Context& ctx) {
  ctx.listening = false;
  ctx.labels->setState("暂停");
}

}  // namespace dorrin
