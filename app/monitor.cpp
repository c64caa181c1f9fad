#include "monitor.h"

#include <chrono>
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
#include "watch_list.h"

namespace dorrin {

namespace {

// "unlocked" is read only once "contract" is set.
bool bothFlags(json::Node availability) {
  return availability.isObject() && availability.member("contract").flag() &&
         availability.member("unlocked").flag();
}

// The watches of each store number (a key's first piece) are answered when one pass over
// "stores" meets that store: looking each key up among thousands of stores would cost the pass
// many times more. The rest of a key, however many pieces it has, is walked from the store on.
std::vector<bool> answer(const json::Document& doc, std::span<const std::string_view> watchKeys) {
  std::vector<bool> answers(watchKeys.size(), false);
  const json::Node stores = doc.root().member("stores");
  if (!stores.isObject()) return answers;
  std::unordered_map<std::string_view, std::vector<std::size_t>> watched;
  for (std::size_t i = 0; i < watchKeys.size(); ++i) {
    watched[watchKeys[i].substr(0, watchKeys[i].find('.'))].push_back(i);
  }
  stores.forEachMember([&](std::string_view storeNumber, json::Node store) {
    const auto found = watched.find(storeNumber);
    if (found == watched.end()) return true;
    for (std::size_t i : found->second) {
      const std::size_t dot = watchKeys[i].find('.');
      const json::Node part =
          dot == std::string_view::npos ? store : store.path(watchKeys[i].substr(dot + 1));
      answers[i] = bothFlags(part.member("availability"));
    }
    // A later member of the same number does not count.
    watched.erase(found);
    return !watched.empty();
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

void addWatch(Context& ctx) {
  const std::string model = ctx.selectedModel.get();
  if (model.empty()) return;
  const std::string store = ctx.selectedStore.get();
  if (store.empty()) return;

  auto current = ctx.watchList.snapshot();
  std::string key = watchKey(store, model);
  if (!inArray(*current, key)) {
    auto next = std::make_shared<WatchTable>(*current);
    next->push_back({std::move(key), watchLabel(store, model)});
    current = next;
    ctx.watchList.publish(std::move(next));
  }

  std::string text;
  bool first = true;
  for (const auto& label : getValues(*current)) {
    if (!first) text += '\n';
    text += label;
    first = false;
  }
  ctx.labels->setList(text);
}

void clearWatches(Context& ctx) {
  // A new table, not the old one emptied: a pass under way keeps the table it took.
  ctx.watchList.publish(std::make_shared<const WatchTable>());
  ctx.labels->setList("");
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
