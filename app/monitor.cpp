#include "monitor.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue.h"
#include "context.h"
#include "json_reader.h"
#include "log_line.h"
#include "reservation_link.h"
#include "reservation_service.h"
#include "texts.h"

namespace dorrin {

namespace {

// "unlocked" is read only once "contract" is set.
bool bothFlags(json::Node availability) {
  return availability.isObject() && availability.member("contract").flag() &&
         availability.member("unlocked").flag();
}

// stores.<key>.availability, one member step per "."-separated piece of the key.
bool walk(json::Node stores, std::string_view watchKey) {
  json::Node at = stores;
  for (;;) {
    const std::size_t dot = watchKey.find('.');
    at = at.member(watchKey.substr(0, dot));
    if (dot == std::string_view::npos) break;
    watchKey.remove_prefix(dot + 1);
  }
  return bothFlags(at.member("availability"));
}

// The watched stores of one reading, each with the watches of its parts: an open-addressed
// table, which costs a fraction of a node-based map for the thousands of watches of a large
// list. The watches of a store are chained through `next`, in the order of the keys.
class WatchedStores {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  struct Store {
    std::string_view number;
    std::uint32_t first = kNone;  // kNone: an empty slot
    bool answered = false;
  };

  explicit WatchedStores(std::size_t watches) : next(watches, kNone) {
    std::size_t size = 16;
    while (size < 2 * watches) size *= 2;
    slots_.resize(size);
  }

  // The slot of `number`: its store, or the empty slot where it would go.
  Store& slot(std::string_view number) {
    std::uint64_t hash = 14695981039346656037u;  // FNV-1a
    for (char c : number) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].first != kNone && slots_[at].number != number) at = (at + 1) & mask;
    return slots_[at];
  }

  std::vector<std::uint32_t> next;

 private:
  std::vector<Store> slots_;
};

std::vector<bool> answer(const json::Document& doc, std::span<const std::string_view> watchKeys) {
  std::vector<bool> answers(watchKeys.size(), false);
  const json::Node stores = doc.root().member("stores");
  if (!stores.isObject()) return answers;

  // The watches of each watched store (a key may recur). A key of another number of pieces
  // walks a path of another length.
  WatchedStores watched(watchKeys.size());
  std::size_t storesLeft = 0;
  for (std::size_t i = watchKeys.size(); i-- > 0;) {
    std::string_view key = watchKeys[i];
    const std::size_t dot = key.find('.');
    if (dot == std::string_view::npos || key.find('.', dot + 1) != std::string_view::npos) {
      answers[i] = walk(stores, key);
      continue;
    }
    WatchedStores::Store& store = watched.slot(key.substr(0, dot));
    if (store.first == WatchedStores::kNone) {
      store.number = key.substr(0, dot);
      ++storesLeft;
    }
    watched.next[i] = store.first;
    store.first = static_cast<std::uint32_t>(i);
  }

  // One pass over the stores finds each watched store's first member; a store has a few
  // watched parts at most, so each is looked up in it directly.
  if (storesLeft == 0) return answers;
  stores.forEachMember([&](std::string_view storeNumber, json::Node store) {
    WatchedStores::Store& wanted = watched.slot(storeNumber);
    // A later member of the same number does not count.
    if (wanted.first == WatchedStores::kNone || wanted.answered) return true;
    wanted.answered = true;
    for (std::uint32_t i = wanted.first; i != WatchedStores::kNone; i = watched.next[i]) {
      const std::string_view part = watchKeys[i].substr(storeNumber.size() + 1);
      answers[i] = bothFlags(store.member(part).member("availability"));
    }
    return --storesLeft > 0;
  });
  return answers;
}

}  // namespace

std::vector<bool> readInStock(std::string_view body, std::span<const std::string_view> watchKeys) {
  return answer(json::Document(body), watchKeys);
}

std::vector<bool> readInStock(std::string&& body, std::span<const std::string_view> watchKeys) {
  return answer(json::Document(std::move(body)), watchKeys);
}

std::vector<bool> readInStockByWalk(std::string_view body,
                                    std::span<const std::string_view> watchKeys) {
  const json::Document doc(body);
  const json::Node stores = doc.root().member("stores");
  std::vector<bool> answers;
  for (std::string_view key : watchKeys) answers.push_back(walk(stores, key));
  return answers;
}

void startListening(Context& ctx) {
  if (!ctx.watchList.empty()) {
    ctx.listening = true;
    ctx.labels->setState(text::kListening);
  } else {
    ctx.labels->setNotice(text::kAddWatchesFirst);
  }
}

void pauseListening(Context& ctx) {
  ctx.listening = false;
  ctx.labels->setState(text::kPaused);
}

void runPass(Context& ctx) {
  const std::string stamp = passTimeStamp(ctx.runtime.now());
  const std::shared_ptr<const WatchTable> snapshot = ctx.watchList.snapshot();
  const WatchTable& table = *snapshot;

  // The watches of each family, so that one reading of its body answers all of them.
  struct Family {
    std::string productCode;
    std::string body;
    bool answered = false;
    std::vector<std::string_view> keys;
    std::vector<bool> inStock;  // parallel to `keys`, once answered
  };
  std::unordered_map<std::string, Family> families;
  std::vector<std::pair<Family*, std::size_t>> place;  // each watch's family and slot in it
  place.reserve(table.size());
  // A list is mostly runs of one family, so the previous watch's family is tried first.
  std::string lastModel;
  Family* last = nullptr;
  for (const Watch& watch : table) {
    std::string model = title2model(watch.label);
    if (!last || model != lastModel) {
      auto [it, added] = families.try_emplace(model);
      if (added) it->second.productCode = productCode(it->first);
      last = &it->second;
      lastModel = std::move(model);
    }
    place.emplace_back(last, last->keys.size());
    last->keys.push_back(watch.key);
  }

  std::string report;
  std::size_t reportSize = 0;
  for (const Watch& watch : table) reportSize += stamp.size() + watch.label.size() + 16;
  report.reserve(reportSize);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Watch& watch = table[i];
    auto [family, slot] = place[i];
    // An empty body, fetched or failed, is fetched again at the family's next watch.
    if (!family->answered) {
      family->body =
          ctx.runtime.fetch(availabilityAddress(ctx.runtime.serviceBase, family->productCode)).body;
      if (!family->body.empty()) {
        // The body is read where it lies; nothing needs it afterwards.
        family->inStock = readInStock(std::move(family->body), family->keys);
        family->answered = true;
      }
    }
    if (family->answered && family->inStock[slot]) {
      openBrowser(ctx, caleURL(ctx, watch.key, watch.label));
      ctx.labels->setNotice(text::matchMessage(watch.label));
      ctx.labels->setState(text::kPaused);
      ctx.listening = false;
    } else {
      text::appendOutOfStockLine(report, stamp, watch.label);
    }
  }
  ctx.labels->setList(report);
}

bool runCycle(Context& ctx) {
  ctx.runtime.sleep(std::chrono::seconds(1));
  if (!ctx.listening) return false;
  runPass(ctx);
  return true;
}

void listen(Context& ctx) {
  for (;;) runCycle(ctx);
}

}  // namespace dorrin
