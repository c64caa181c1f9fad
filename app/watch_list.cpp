/*
 * Keeps the watched pairs in an immutable table whose pointer is swapped under a mutex, and
 * derives a pair's key and label from dash-separated option texts.
 */
#include "watch_list.h"

namespace dorrin {

// Starts with an empty table rather than null, so empty() works before the first publish.
WatchList::WatchList() : table_(std::make_shared<const WatchTable>()) {}

std::shared_ptr<const WatchTable> WatchList::snapshot() const {
  std::lock_guard lock(mutex_);
  return table_;
}

// `table` must not be null, since empty() dereferences it; earlier snapshots keep the old table
// alive.
void WatchList::publish(std::shared_ptr<const WatchTable> table) {
  std::lock_guard lock(mutex_);
  table_ = std::move(table);
}

bool WatchList::empty() const { return snapshot()->empty(); }

bool inArray(const WatchTable& table, std::string_view key) {
  for (const auto& watch : table) {
    if (watch.key == key) return true;
  }
  return false;
}

std::vector<std::string> getValues(const WatchTable& table) {
  std::vector<std::string> values;
  values.reserve(table.size());
  for (const auto& watch : table) values.push_back(watch.label);
  return values;
}

// The result points into `text` and must not outlive its characters. For "a-b-c" and n = 2, start
// is 2 and end 3, giving "b".
std::string_view dashPiece(std::string_view text, std::size_t n) {
  std::size_t start = 0;
  for (std::size_t i = 1; i < n; ++i) {
    std::size_t dash = text.find('-', start);
    if (dash == std::string_view::npos) return {};
    start = dash + 1;
  }
  std::size_t end = text.find('-', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// "R320-X" and "Y-MG803CH/A" give "R320.MG803CH/A".
std::string watchKey(std::string_view storeOption, std::string_view modelOption) {
  std::string key(dashPiece(storeOption, 1));
  key += '.';
  key += dashPiece(modelOption, 2);
  return key;
}

std::string watchLabel(std::string_view storeOption, std::string_view modelOption) {
  std::string label(dashPiece(storeOption, 2));
  label += ' ';
  label += dashPiece(modelOption, 1);
  return label;
}

}  // namespace dorrin
