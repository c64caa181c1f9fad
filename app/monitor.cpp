#include "monitor.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <simdjson.h>

#include "catalogue.h"
#include "context.h"
#include "json_reader.h"
#include "log_line.h"
#include "reservation_link.h"
#include "reservation_service.h"
#include "texts.h"

namespace dorrin {

namespace {

namespace dom = simdjson::dom;

// The monitor reads a body through one of two readings of the same shape. `member` gives the
// first member of that name (missing otherwise), `forEachMember` visits an object's members in
// document order until `visit` returns false, and `flag` gives the flag rule's answer, or
// nothing where the reading cannot tell.

// simdjson's DOM parse: the quick reading of an ordinary body.
class DomValue {
 public:
  DomValue() = default;
  explicit DomValue(dom::element element) : element_(element), present_(true) {}

  bool isObject() const { return present_ && element_.is_object(); }

  DomValue member(std::string_view name) const {
    DomValue found;
    forEachMember([&](std::string_view memberName, DomValue value) {
      if (memberName != name) return true;
      found = value;
      return false;
    });
    return found;
  }

  template <class Visit>
  void forEachMember(Visit visit) const {
    dom::object object;
    if (!present_ || element_.get_object().get(object)) return;
    for (dom::key_value_pair member : object) {
      if (!visit(member.key, DomValue(member.value))) return;
    }
  }

  // A number the parse read as zero may have been a non-zero one too small for a double
  // (1e-400), so this reading cannot tell such a flag.
  std::optional<bool> flag() const {
    if (!present_) return false;
    switch (element_.type()) {
      case dom::element_type::BOOL: {
        bool value = false;
        return !element_.get(value) && value;
      }
      case dom::element_type::INT64: {
        std::int64_t value = 0;
        return !element_.get(value) && value != 0;
      }
      case dom::element_type::UINT64: {
        std::uint64_t value = 0;
        return !element_.get(value) && value != 0;
      }
      case dom::element_type::DOUBLE: {
        double value = 0;
        if (!element_.get(value) && value != 0) return true;
        return std::nullopt;
      }
      case dom::element_type::STRING: {
        std::string_view value;
        return !element_.get(value) && json::textFlag(value);
      }
      default:
        return false;
    }
  }

 private:
  dom::element element_;
  bool present_ = false;
};

// The general reader, which reads every valid body and can always tell.
class ReaderValue {
 public:
  explicit ReaderValue(json::Node node) : node_(node) {}
  bool isObject() const { return node_.isObject(); }
  ReaderValue member(std::string_view name) const { return ReaderValue(node_.member(name)); }
  template <class Visit>
  void forEachMember(Visit visit) const {
    node_.forEachMember(
        [&](std::string_view name, json::Node value) { return visit(name, ReaderValue(value)); });
  }
  std::optional<bool> flag() const { return node_.flag(); }

 private:
  json::Node node_;
};

// "unlocked" is read only once "contract" is set.
template <class Value>
std::optional<bool> bothFlags(Value availability) {
  if (!availability.isObject()) return false;
  const std::optional<bool> contract = availability.member("contract").flag();
  if (contract != true) return contract;
  return availability.member("unlocked").flag();
}

// stores.<key>.availability, one member step per "."-separated piece of the key.
template <class Value>
std::optional<bool> walk(Value stores, std::string_view watchKey) {
  Value at = stores;
  for (;;) {
    const std::size_t dot = watchKey.find('.');
    at = at.member(watchKey.substr(0, dot));
    if (dot == std::string_view::npos) break;
    watchKey.remove_prefix(dot + 1);
  }
  return bothFlags(at.member("availability"));
}

// Every watch's answer from one pass over "stores"; nothing when the reading cannot tell one.
template <class Value>
std::optional<std::vector<bool>> answerWatches(Value root,
                                               std::span<const std::string_view> watchKeys) {
  std::vector<bool> answers(watchKeys.size(), false);
  const Value stores = root.member("stores");
  if (!stores.isObject()) return answers;

  // The watched parts of each watched store, one entry per watch (a key may recur). A key of
  // another number of pieces walks a path of another length. The tables live for this reading
  // only, so they share one arena.
  struct Part {
    std::string_view number;
    std::size_t watch;
    bool met = false;  // only the first member of a name counts
  };
  std::pmr::monotonic_buffer_resource arena(watchKeys.size() * 4 * sizeof(Part));
  std::pmr::unordered_map<std::string_view, std::pmr::vector<Part>> partsOfStore(&arena);
  partsOfStore.reserve(watchKeys.size());
  for (std::size_t i = 0; i < watchKeys.size(); ++i) {
    std::string_view key = watchKeys[i];
    const std::size_t dot = key.find('.');
    if (dot == std::string_view::npos || key.find('.', dot + 1) != std::string_view::npos) {
      const std::optional<bool> inStock = walk(stores, key);
      if (!inStock) return std::nullopt;
      answers[i] = *inStock;
      continue;
    }
    partsOfStore[key.substr(0, dot)].push_back({key.substr(dot + 1), i});
  }

  // A store has a few watched parts at most, so its members are matched against them in turn,
  // until each has met its first member.
  bool untold = false;
  std::size_t storesLeft = partsOfStore.size();
  if (storesLeft == 0) return answers;
  stores.forEachMember([&](std::string_view storeNumber, Value store) {
    auto wanted = partsOfStore.find(storeNumber);
    if (wanted == partsOfStore.end() || wanted->second.empty()) return true;
    std::pmr::vector<Part>& parts = wanted->second;
    std::size_t unmet = parts.size();
    store.forEachMember([&](std::string_view partNumber, Value entry) {
      std::optional<bool> inStock;  // read once, however many watches ask for this part
      for (Part& part : parts) {
        if (part.met || part.number != partNumber) continue;
        if (!inStock) inStock = bothFlags(entry.member("availability"));
        if (!inStock) {
          untold = true;
          return false;
        }
        part.met = true;
        --unmet;
        answers[part.watch] = *inStock;
      }
      return unmet > 0;
    });
    parts.clear();  // a later member of the same number does not count
    return !untold && --storesLeft > 0;
  });
  if (untold) return std::nullopt;
  return answers;
}

dom::parser& threadDomParser() {
  // Reused per thread, so that its buffers are set up once rather than for every body. Its
  // depth limit is the general reader's, so that both refuse the same bodies.
  thread_local dom::parser parser = [] {
    dom::parser p;
    // Should this fail, the first parse allocates instead, with the library's own limit.
    const simdjson::error_code error = p.allocate(64 * 1024, json::kMaxDepth);
    static_cast<void>(error);
    return p;
  }();
  return parser;
}

}  // namespace

std::vector<bool> readInStock(std::string_view body, std::span<const std::string_view> watchKeys) {
  // An empty body is no document, and the parse must not be handed a view that may point
  // nowhere.
  dom::element root;
  if (!body.empty() && !threadDomParser().parse(body.data(), body.size()).get(root)) {
    if (std::optional<std::vector<bool>> answers = answerWatches(DomValue(root), watchKeys)) {
      return *std::move(answers);
    }
  }
  // The DOM parse refuses some valid bodies (numbers beyond 64 bits or a double, lone
  // surrogate escapes), and a zero it read may have been a number too small for a double:
  // the general reader reads those, and says what an invalid body reads as.
  json::Document doc(body);
  return *answerWatches(ReaderValue(doc.root()), watchKeys);
}

std::vector<bool> readInStockByWalk(std::string_view body,
                                    std::span<const std::string_view> watchKeys) {
  json::Document doc(body);
  const ReaderValue stores = ReaderValue(doc.root()).member("stores");
  std::vector<bool> answers;
  for (std::string_view key : watchKeys) answers.push_back(*walk(stores, key));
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
