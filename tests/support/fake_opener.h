#pragma once
// A stand-in for the desktop's link opener: an executable "xdg-open" in a directory of its own
// that records every call's arguments, for tests that put the directory first on PATH.

#include <filesystem>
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
  // The arguments of every completed call, in order.
  std::vector<std::vector<std::string>> calls() const;
  // Waits (up to `ms`) until at least `n` calls have completed; returns the calls seen.
  std::vector<std::vector<std::string>> waitForCalls(std::size_t n, int ms = 5000) const;

 private:
  std::filesystem::path dir_, record_;
};

// Puts a directory first on PATH for the lifetime of the guard.
class PathGuard {
 public:
  explicit PathGuard(const std::string& path);
  ~PathGuard();

 private:
  std::string saved_;
};

}  // namespace dorrin::testing
