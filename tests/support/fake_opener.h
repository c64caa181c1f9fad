#pragma once
// A stand-in for the desktop's link opener, in a directory of its own that records every call's
// arguments, for tests that put the directory first on PATH: an executable "xdg-open", or on
// Windows a copy of tests/windows/fake_rundll32.cpp as "rundll32.exe".

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dorrin::testing {

class FakeOpener {
 public:
  FakeOpener();
  ~FakeOpener();
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // A PATH on which the opener is found first: its directory, then the system's programs.
  std::string searchPath() const;
  // The arguments of every completed call, in order (on Windows rundll32's whole command line,
  // as it reads it back).
  std::vector<std::vector<std::string>> calls() const;
  // Waits (up to `ms`) until at least `n` calls have completed; returns the calls seen.
  std::vector<std::vector<std::string>> waitForCalls(std::size_t n, int ms = 5000) const;

  // The call that the program's browser start makes for `link`.
  static std::vector<std::string> callFor(const std::string& link);

 private:
  std::filesystem::path dir_, record_;
};

// Sets PATH for the lifetime of the guard.
class PathGuard {
 public:
  explicit PathGuard(const std::string& path);
  ~PathGuard();

 private:
  std::optional<std::string> saved_;
};

}  // namespace dorrin::testing
