#include "monitor.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "context.h"
#include "json_reader.h"
#include "reservation_link.h"
#include "reservation_service.h"

namespace dorrin {

namespace {

// The watches of one model family within a pass, with its cached body and, once a body is
// there, the answer for each of them from a single reading of that body.
struct Family {
  std::string modelKey;
  std::string body;
  bool answered = false;
  std::vector<std::size_t> watches;  // indices into the pass's table
  std::vector<bool> inStock;         // parallel to `watches`
};

constexpr json::FlagPairShape kAvailability{"stores", "availability", "contract", "unlocked"};

void answer(Family& family, const WatchTable& table) {
  // A watch key is store number + "." + part number, which makes the path
  // stores.<store>.<part>.availability: those are answered together in one scan. A key with
  // some other number of dots makes a path of another length and takes the plain walk.
  std::vector<json::PairQuery> queries;
  std::vector<std::size_t> queried;
  std::vector<std::size_t> walked;
  queries.reserve(family.watches.size());
  queried.reserve(family.watches.size());
  for (std::size_t i = 0; i < family.watches.size(); ++i) {
    std::string_view key = table[family.watches[i]].key;
    std::size_t dot = key.find('.');
    if (dot != std::string_view::npos && key.find('.', dot + 1) == std::string_view::npos) {
      queries.push_back({key.substr(0, dot), key.substr(dot + 1)});
      queried.push_back(i);
    } else {
      walked.push_back(i);
    }
  }
  family.inStock.assign(family.watches.size(), false);
  std::vector<bool> found = json::scanFlagPairs(family.body, kAvailability, queries);
  for (std::size_t q = 0; q < queried.size(); ++q) family.inStock[queried[q]] = found[q];
  if (!walked.empty()) {
    json::Document doc(family.body);
    for (std::size_t i : walked) {
      json::Node availability =
          doc.root().path("stores." + table[family.watches[i]].key + ".availability");
      family.inStock[i] = availability.isObject() && availability.member("contract").flag() &&
                          availability.member("unlocked").flag();
    }
  }
  family.answered = true;
}

}  // namespace

void runPass(Context& ctx) {
  const std::string stamp = passTimeStamp(ctx.runtime.now());
  const std::shared_ptr<const WatchTable> snapshot = ctx.watchList.snapshot();
  const WatchTable& table = *snapshot;

  // Group the watches by family first, so that each body is read once for all of them; the
  // watches are still visited, fetched for and reported in the order of the list.
  // There are four families, so a short list searched in turn beats a hash table; the last
  // family found is tried first, as lists tend to hold runs of one family.
  std::vector<Family> families;
  std::vector<std::pair<std::size_t, std::size_t>> place(table.size());  // (family, slot)
  std::size_t reportSize = 0;
  std::size_t last = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::string model = title2model(table[i].label);
    std::size_t f = last;
    if (f >= families.size() || families[f].modelKey != model) {
      f = 0;
      while (f < families.size() && families[f].modelKey != model) ++f;
      if (f == families.size()) {
        families.emplace_back();
        families.back().modelKey = std::move(model);
      }
    }
    last = f;
    place[i] = {f, families[f].watches.size()};
    families[f].watches.push_back(i);
    reportSize += stamp.size() + 1 + table[i].label.size() + std::string_view("无货\n").size();
  }

  std::string report;
  report.reserve(reportSize);
  for (std::size_t i = 0; i < table.size(); ++i) {
    Family& family = families[place[i].first];
    // An empty body, fetched or failed, is fetched again at the family's next watch.
    if (family.body.empty()) {
      family.body =
          ctx.runtime
              .fetch(availabilityAddress(ctx.runtime.serviceBase, productCode(family.modelKey)))
              .body;
    }
    bool inStock = false;
    if (!family.body.empty()) {
      if (!family.answered) answer(family, table);
      inStock = family.inStock[place[i].second];
    }
    const Watch& watch = table[i];
    if (inStock) {
      openBrowser(ctx, caleURL(ctx, watch.key, watch.label));
      ctx.labels->setNotice("已匹配到: " + watch.label + ", 暂停监听");
      ctx.labels->setState("暂停");
      ctx.listening = false;
    } else {
      report.append(stamp).append(" ").append(watch.label).append("无货\n");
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
