#pragma once
// The watched (store, configuration) pairs: watch key -> watch label.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dorrin {

struct Watch {
  std::string key;
  std::string label;
};

// Kept in insertion order so that the list reads the way the user built it; keys are unique.
using WatchTable = std::vector<Watch>;

// The table is immutable once published: a change builds a new table and swaps the pointer, so
// a monitor pass that took a snapshot never sees it half-changed, and Clear never touches the
// table a pass is walking.
class WatchList {
 public:
  WatchList();
  std::shared_ptr<const WatchTable> snapshot() const;
  void publish(std::shared_ptr<const WatchTable> table);
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const WatchTable> table_;
};

bool inArray(const WatchTable& table, std::string_view key);
std::vector<std::string> getValues(const WatchTable& table);

// Piece n (from 1) of `text` split at every "-"; empty when there are fewer pieces.
std::string_view dashPiece(std::string_view text, std::size_t n);
// Store number + "." + part number.
std::string watchKey(std::string_view storeOption, std::string_view modelOption);
// City + " " + store name + " " + model key + " " + capacity + " " + colour.
std::string watchLabel(std::string_view storeOption, std::string_view modelOption);

}  // namespace dorrin
