#pragma once
// Process-wide state that the window, the monitor task and the finder tasks share, and the
// outside-world operations they use. Everything blocking is a function object so that tests can
// replace the network, the clock, the sleep and the browser start.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "log_line.h"
#include "reservation_service.h"
#include "watch_list.h"

namespace dorrin {

// A text that any thread may read or write; a reader always sees a whole value.
class SharedText {
 public:
  std::string get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(std::string value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  std::string value_;
};

// The three labels of the main window. Setting a text replaces the whole text. Implementations
// accept calls from any thread.
class Labels {
 public:
  virtual ~Labels() = default;
  virtual void setNotice(const std::string& text) = 0;
  virtual void setState(const std::string& text) = 0;
  virtual void setList(const std::string& text) = 0;
};

struct Runtime {
  // See serviceBaseOf().
  std::string serviceBase;
  std::function<FetchResult(const std::string& address)> fetch;
  // Hands a link to the default browser without waiting; false when the start failed.
  std::function<bool(const std::string& link)> startBrowser;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<LocalTime()> now;
  // The program's one log sink: writes one line (no line break included). The log lines of
  // failed fetches and the toolkit's fatal messages go here, and nothing else. In the program
  // the line goes to standard error. On Linux that is the terminal, or where it is redirected.
  // On Windows a GUI program's standard error leads nowhere unless it is redirected
  // (`dorrin.exe 2> dorrin.log`); started from a command prompt, the line goes to that console
  // (attachParentConsole, which gives the stream), and started from the Start menu or Explorer,
  // nowhere.
  std::function<void(const std::string& line)> log;
};

// The production runtime: real fetches (with the given options), the platform's browser start,
// real sleep, the local clock, and the log written to `logTo`.
Runtime defaultRuntime(std::string serviceOrigin, FetchOptions fetchOptions = {},
                       std::FILE* logTo = stderr);

struct Context {
  Runtime runtime;
  Labels* labels = nullptr;
  SharedText selectedQuantity;
  SharedText selectedStore;
  SharedText selectedModel;
  std::atomic<bool> listening{false};
  WatchList watchList;
};

}  // namespace dorrin
