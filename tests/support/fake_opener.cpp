#include "fake_opener.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "environment.h"

namespace dorrin::testing {

namespace fs = std::filesystem;

namespace {

int processId() {
#ifdef _WIN32
  return _getpid();
#else
  return getpid();
#endif
}

#ifdef _WIN32
std::string utf8(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// fake_rundll32 writes each field as "x" and the hex of its UTF-8 bytes.
std::string unhex(const std::string& field) {
  std::string out;
  for (std::size_t i = 1; i + 1 < field.size(); i += 2) {
    out += static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16));
  }
  return out;
}
#endif

}  // namespace

FakeOpener::FakeOpener() {
  static std::atomic<int> serial{0};
  dir_ = fs::temp_directory_path() /
         ("dorrin-opener-" + std::to_string(processId()) + "-" + std::to_string(serial++));
  fs::create_directories(dir_);
  record_ = dir_ / "calls";
#ifdef _WIN32
  // The fake appends one line a call to the file its variable names; the browser start
  // hands the variable on with the rest of the environment.
  fs::copy_file(fs::path(DORRIN_FAKE_RUNDLL32), dir_ / "rundll32.exe",
                fs::copy_options::overwrite_existing);
  setEnvironment("DORRIN_FAKE_RUNDLL32_LOG", utf8(record_));
#else
  // One argument a line, then an end marker written last, so a half-written call never counts.
  std::ofstream script(dir_ / "xdg-open");
  script << "#!/bin/sh\n{ for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done; printf 'end\\n'; }"
         << " >> '" << record_.string() << "'\n";
  script.close();
  fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
#endif
}

FakeOpener::~FakeOpener() {
#ifdef _WIN32
  setEnvironment("DORRIN_FAKE_RUNDLL32_LOG", std::nullopt);
#endif
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string FakeOpener::searchPath() const {
#ifdef _WIN32
  return utf8(dir_) + ";" + environmentValue("PATH").value_or("");
#else
  return dir_.string() + ":/usr/bin:/bin";
#endif
}

std::vector<std::string> FakeOpener::callFor(const std::string& link) {
#ifdef _WIN32
  return {"rundll32", "url.dll,FileProtocolHandler", link};
#else
  return {link};
#endif
}

std::vector<std::vector<std::string>> FakeOpener::calls() const {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(record_, std::ios::binary);
#ifdef _WIN32
  // One line a call: the program's path and its arguments; a line still without its end is
  // being written.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::istringstream fields(text.substr(start, end - start));
    std::vector<std::string> call;
    std::string field;
    fields >> field;  // the program
    while (fields >> field) call.push_back(unhex(field));
    out.push_back(std::move(call));
  }
#else
  std::vector<std::string> current;
  for (std::string line; std::getline(in, line);) {
    if (line == "end") {
      out.push_back(std::move(current));
      current.clear();
    } else if (line.rfind("arg ", 0) == 0) {
      current.push_back(line.substr(4));
    }
  }
#endif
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

PathGuard::PathGuard(const std::string& path) : saved_(environmentValue("PATH")) {
  setEnvironment("PATH", path);
}

PathGuard::~PathGuard() { setEnvironment("PATH", saved_); }

}  // namespace dorrin::testing
