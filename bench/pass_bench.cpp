// CPU cost of one monitor pass without the network: reading the family's body, answering every
// watch and building the report text. The fetch hands over a generated availability document
// in the service's shape; the body copy that this costs is measured on its own as well.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "context.h"
#include "in_stock_by_walk.h"
#include "json_reader.h"
#include "monitor.h"
#include "watch_list.h"

namespace {

using namespace dorrin;

class DiscardLabels : public Labels {
 public:
  void setNotice(const std::string&) override {}
  void setState(const std::string&) override {}
  void setList(const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
};

std::string storeNumber(int i) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "R%03d", 100 + i);
  return buffer;
}

// The 15 options of the iphone12mini family.
std::string_view option(int part) { return modelOptions[static_cast<std::size_t>(part)]; }

// Compact, as the service sends it: every store lists every part of the family, and a few parts
// are on contract only, so that nothing matches and the pass goes on.
std::string availabilityDocument(int stores) {
  std::string body = R"({"stores":{)";
  for (int s = 0; s < stores; ++s) {
    if (s) body += ',';
    body += '"' + storeNumber(s) + R"(":{)";
    for (int p = 0; p < 15; ++p) {
      if (p) body += ',';
      body += '"';
      body += dashPiece(option(p), 2);
      body += R"(":{"availability":{"contract":)";
      body += (s + p) % 7 == 0 ? "true" : "false";
      body += R"(,"unlocked":false}})";
    }
    body += '}';
  }
  body += R"(},"updated":1604538187000,"reservationURL":"https://reserve.test/"})";
  return body;
}

// Distinct (store, part) pairs spread over the document, up to three parts per store.
std::shared_ptr<const WatchTable> watches(int count, int stores) {
  auto table = std::make_shared<WatchTable>();
  for (int i = 0; i < count; ++i) {
    int s = i % stores, k = i / stores;
    std::string store =
        storeNumber(s) + "-城市" + std::to_string(s % 30) + " 店" + std::to_string(s);
    std::string_view model = option((s + 4 * k) % 15);
    table->push_back({watchKey(store, model), watchLabel(store, model)});
  }
  return table;
}

// On a shared machine other work only ever adds time: with repetitions, the minimum is the
// figure closest to the pass's own cost.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Every benchmark runs over both setups (0: realistic, 1: large), reporting the minimum too.
void overBothSetups(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", minimum);
}

struct Setup {
  std::string body;
  std::shared_ptr<const WatchTable> table;
};

const Setup& setup(int which) {
  static const Setup realistic{availabilityDocument(45), watches(54, 45)};
  static const Setup large{availabilityDocument(4000), watches(10000, 4000)};
  return which == 0 ? realistic : large;
}

void label(benchmark::State& state, const Setup& s) {
  state.SetLabel(std::to_string(s.body.size()) + " bytes, " + std::to_string(s.table->size()) +
                 " watches");
}

void BM_Pass(benchmark::State& state) {
  const Setup& s = setup(static_cast<int>(state.range(0)));
  DiscardLabels labels;
  Context ctx;
  ctx.labels = &labels;
  ctx.runtime.serviceBase = "https://reserve.test/CN/zh_CN/reserve/";
  ctx.runtime.fetch = [&](const std::string&) { return FetchResult{s.body, {}}; };
  ctx.runtime.now = [] { return LocalTime{2020, 11, 5, 9, 3, 7}; };
  ctx.runtime.sleep = [](std::chrono::milliseconds) {};
  ctx.runtime.startBrowser = [](const std::string&) { return true; };
  ctx.watchList.publish(s.table);
  ctx.listening = true;
  for (auto _ : state) runPass(ctx);
  if (!ctx.listening) state.SkipWithError("a watch matched");
  label(state, s);
}
BENCHMARK(BM_Pass)->Apply(overBothSetups);

// What the fake fetch adds to BM_Pass: handing over a copy of the body.
void BM_BodyCopy(benchmark::State& state) {
  const Setup& s = setup(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    FetchResult r{s.body, {}};
    benchmark::DoNotOptimize(r.body.data());
  }
  label(state, s);
}
BENCHMARK(BM_BodyCopy)->Apply(overBothSetups);

// Reading the body alone, without answering the watches.
void BM_ReadDocument(benchmark::State& state) {
  const Setup& s = setup(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    json::Document doc(s.body);
    benchmark::DoNotOptimize(doc.root().isObject());
  }
  label(state, s);
}
BENCHMARK(BM_ReadDocument)->Apply(overBothSetups);

// Answering the watches alone: the reading of the body without the pass around it.
void BM_ReadInStock(benchmark::State& state) {
  const Setup& s = setup(static_cast<int>(state.range(0)));
  std::vector<std::string_view> keys;
  for (const Watch& watch : *s.table) keys.push_back(watch.key);
  for (auto _ : state) benchmark::DoNotOptimize(readInStock(s.body, keys));
  label(state, s);
}
BENCHMARK(BM_ReadInStock)->Apply(overBothSetups);

// Each key looked up on its own along its whole path, as the tests' reference reading does:
// what answering the watches would cost without grouping them by store number.
void BM_ReadInStockByWalk(benchmark::State& state) {
  const Setup& s = setup(static_cast<int>(state.range(0)));
  std::vector<std::string_view> keys;
  for (const Watch& watch : *s.table) keys.push_back(watch.key);
  for (auto _ : state) benchmark::DoNotOptimize(testing::readInStockByWalk(s.body, keys));
  label(state, s);
}
BENCHMARK(BM_ReadInStockByWalk)->Apply(overBothSetups);

// `--write-inputs DIR` writes the generated documents and watches instead, for pass_bench.py:
// <name>.json and <name>.watches (a watch key, a tab and its label per line).
bool writeInputs(const std::string& dir) {
  const char* names[] = {"realistic", "large"};
  for (int which = 0; which < 2; ++which) {
    const Setup& s = setup(which);
    std::ofstream body(dir + "/" + names[which] + ".json", std::ios::binary);
    std::ofstream table(dir + "/" + names[which] + ".watches", std::ios::binary);
    body << s.body;
    for (const Watch& watch : *s.table) table << watch.key << '\t' << watch.label << '\n';
    if (!body || !table) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--write-inputs") {
    return writeInputs(argv[2]) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
