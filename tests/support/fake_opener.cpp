#include "fake_opener.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace dorrin::testing {

namespace fs = std::filesystem;

FakeOpener::FakeOpener() {
  static std::atomic<int> serial{0};
  dir_ = fs::temp_directory_path() /
         ("dorrin-opener-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
  fs::create_directories(dir_);
  record_ = dir_ / "calls";
  // One argument a line, then an end marker written last, so a half-written call never counts.
  std::ofstream script(dir_ / "xdg-open");
  script << "#!/bin/sh\n{ for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done; printf 'end\\n'; }"
         << " >> '" << record_.string() << "'\n";
  script.close();
  fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
}

FakeOpener::~FakeOpener() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::vector<std::vector<std::string>> FakeOpener::calls() const {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(record_);
  std::vector<std::string> current;
  for (std::string line; std::getline(in, line);) {
    if (line == "end") {
      out.push_back(std::move(current));
      current.clear();
    } else if (line.rfind("arg ", 0) == 0) {
      current.push_back(line.substr(4));
    }
  }
  return out;
}

std::vector<std::vector<std::string>> FakeOpener::waitForCalls(std::size_t n, int ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  auto seen = calls();
  while (seen.size() < n && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = calls();
  }
  return seen;
}

PathGuard::PathGuard(const std::string& path) {
  const char* old = std::getenv("PATH");
  saved_ = old ? old : "";
  setenv("PATH", path.c_str(), 1);
}

PathGuard::~PathGuard() { setenv("PATH", saved_.c_str(), 1); }

}  // namespace dorrin::testing
