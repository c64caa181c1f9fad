/*
 * Implements label and runtime doubles that record what the code under test does and answer from
 * preset values. Each double has one mutex, taken by every callback and accessor, so tests can
 * read from one thread while tasks write from others. Readers get copies, which later calls do not
 * change.
 */
#include "fakes.h"

#include "catalogue.h"

namespace dorrin::testing {

void RecordingLabels::record(char label, const std::string& text) {
  std::lock_guard lock(mutex_);
  writes_.push_back({label, text});
}

std::vector<RecordingLabels::Write> RecordingLabels::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::string RecordingLabels::last(char label, std::string initial) const {
  std::lock_guard lock(mutex_);
  for (auto it = writes_.rbegin(); it != writes_.rend(); ++it) {
    if (it->label == label) return it->text;
  }
  return initial;
}

std::size_t RecordingLabels::count(char label) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& w : writes_) n += w.label == label;
  return n;
}

FakeWorld::FakeWorld() = default;

// The callbacks capture this object, so it must outlive the runtime and its copies. They look up
// its state on each call, so a document or time set later still takes effect.
Runtime FakeWorld::runtime() {
  Runtime rt;
  rt.serviceBase = kBase;
  rt.fetch = [this](const std::string& address) {
    std::lock_guard lock(mutex_);
    // Recorded before the lookup, so addresses without a document also show up in fetched().
    fetched_.push_back(address);
    auto it = documents_.find(address);
    if (it != documents_.end()) return it->second;
    return FetchResult{"", {"Get " + address + ": connection refused"}};
  };
  rt.startBrowser = [this](const std::string& link) {
    std::lock_guard lock(mutex_);
    opened_.push_back(link);
    return browserStarts_;
  };
  // Only counts the call: the duration is ignored and now_ stays put until setTime changes it.
  rt.sleep = [this](std::chrono::milliseconds) {
    std::lock_guard lock(mutex_);
    ++sleeps_;
  };
  rt.now = [this] {
    std::lock_guard lock(mutex_);
    return now_;
  };
  rt.log = [this](const std::string& line) {
    std::lock_guard lock(mutex_);
    logs_.push_back(line);
  };
  return rt;
}

void FakeWorld::setDocument(const std::string& address, FetchResult result) {
  std::lock_guard lock(mutex_);
  documents_[address] = std::move(result);
}
void FakeWorld::setTime(LocalTime t) {
  std::lock_guard lock(mutex_);
  now_ = t;
}
void FakeWorld::setBrowserStarts(bool ok) {
  std::lock_guard lock(mutex_);
  browserStarts_ = ok;
}
std::vector<std::string> FakeWorld::fetched() const {
  std::lock_guard lock(mutex_);
  return fetched_;
}
std::vector<std::string> FakeWorld::openedLinks() const {
  std::lock_guard lock(mutex_);
  return opened_;
}
std::vector<std::string> FakeWorld::logLines() const {
  std::lock_guard lock(mutex_);
  return logs_;
}
int FakeWorld::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

// The context points into its sibling members. They are declared before it and so destroyed after
// it, and their mutexes keep the whole object from being copied or moved.
FakeApp::FakeApp() {
  ctx.runtime = world.runtime();
  ctx.labels = &labels;
}

}  // namespace dorrin::testing
