#pragma once
// Test doubles for the context: recording labels and a runtime with no network, no clock and
// no real sleep.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "context.h"

namespace dorrin::testing {

// Records every label write, from any thread.
class RecordingLabels : public Labels {
 public:
  struct Write {
    char label;  // 'n'otice, 's'tate, 'l'ist
    std::string text;
  };
  void setNotice(const std::string& text) override { record('n', text); }
  void setState(const std::string& text) override { record('s', text); }
  void setList(const std::string& text) override { record('l', text); }

  std::vector<Write> writes() const;
  // The last text written to a label, or `initial` when it was never written.
  std::string last(char label, std::string initial = "") const;
  std::size_t count(char label) const;

 private:
  void record(char label, const std::string& text);
  mutable std::mutex mutex_;
  std::vector<Write> writes_;
};

// A runtime whose fetch answers from a table of address -> result (missing addresses fail),
// whose browser start records links, whose clock is fixed and whose sleep returns at once.
class FakeWorld {
 public:
  FakeWorld();
  Runtime runtime();

  void setDocument(const std::string& address, FetchResult result);
  void setTime(LocalTime t);
  void setBrowserStarts(bool ok);

  std::vector<std::string> fetched() const;
  std::vector<std::string> openedLinks() const;
  std::vector<std::string> logLines() const;
  int sleeps() const;

  static constexpr const char* kBase = "https://reserve.test/CN/zh_CN/reserve/";

 private:
  mutable std::mutex mutex_;
  std::map<std::string, FetchResult> documents_;
  std::vector<std::string> fetched_, opened_, logs_;
  LocalTime now_{2020, 11, 5, 9, 3, 7};
  bool browserStarts_ = true;
  int sleeps_ = 0;
};

// A context wired to a FakeWorld and RecordingLabels, with the catalogue filled: what most tests
// of the logic start from.
struct FakeApp {
  FakeWorld world;
  RecordingLabels labels;
  Context ctx;
  FakeApp();
};

}  // namespace dorrin::testing
