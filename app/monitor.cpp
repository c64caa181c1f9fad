#include "monitor.h"

#include <chrono>
#include <memory>
#include <memory_resource>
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

}  // namespace

std::vector<bool> readInStock(std::string_view body, std::span<const std::string_view> watchKeys) {
  std::vector<bool> answers(watchKeys.size(), false);
  const json::Document doc(body);
  const json::Node stores = doc.root().member("stores");
  if (!stores.isObject()) return answers;

  // The watched parts of each watched store, one entry per watch (a key may recur). A key of
  // another number of pieces walks a path of another length. The tables live for this reading
  // only, so they share one arena.
  struct Part {
    std::string_view number;
    std::size_t watch;
  };
  std::pmr::monotonic_buffer_resource arena(watchKeys.size() * 4 * sizeof(Part));
  std::pmr::unordered_map<std::string_view, std::pmr::vector<Part>> partsOfStore(&arena);
  partsOfStore.reserve(watchKeys.size());
  for (std::size_t i = 0; i < watchKeys.size(); ++i) {
    std::string_view key = watchKeys[i];
    const std::size_t dot = key.find('.');
    if (dot == std::string_view::npos || key.find('.', dot + 1) != std::string_view::npos) {
      answers[i] = walk(stores, key);
      continue;
    }
    partsOfStore[key.substr(0, dot)].push_back({key.substr(dot + 1), i});
  }

  // One pass over the stores finds each watched store's first member; a store has a few
  // watched parts at most, so each is looked up in it directly.
  std::size_t storesLeft = partsOfStore.size();
  if (storesLeft == 0) return answers;
  stores.forEachMember([&](std::string_view storeNumber, json::Node store) {
    auto wanted = partsOfStore.find(storeNumber);
    if (wanted == partsOfStore.end() || wanted->second.empty()) return true;
    for (const Part& part : wanted->second) {
      answers[part.watch] = bothFlags(store.member(part.number).member("availability"));
    }
    wanted->second.clear();  // a later member of the same number does not count
    return --storesLeft > 0;
  });
  return answers;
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
  for (const Watch& watch : table) {
    auto [it, added] = families.try_emplace(title2model(watch.label));
    Family& family = it->second;
    if (added) family.productCode = productCode(it->first);
    place.emplace_back(&family, family.keys.size());
    family.keys.push_back(watch.key);
  }

  std::string report;
  std::size_t reportSize = 0;
  for (const Watch& watch : table) reportSize += stamp.size() + watch.label.size() + 16;
  report.reserve(reportSize);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Watch& watch = table[i];
    auto [family, slot] = place[i];
    // An empty body, fetched or failed, is fetched again at the family's next watch.
    if (family->body.empty()) {
      family->body =
          ctx.runtime.fetch(availabilityAddress(ctx.runtime.serviceBase, family->productCode)).body;
    }
    if (!family->body.empty() && !family->answered) {
      family->inStock = readInStock(family->body, family->keys);
      family->answered = true;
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
