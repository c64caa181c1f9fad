// CPU per minute while watching 54 pairs of the four families, the program's monitor beside a
// Python standard-library poller (watch_poller.py) over the same local HTTPS test service in
// the same minute. Each side measures its own process only; the service is a third process.
//
//   watch_bench [SECONDS]   (default 60)

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "child_process.h"
#include "context.h"
#include "monitor.h"
#include "test_server.h"
#include "watch_list.h"

namespace {

using namespace dorrin;
using testing::jsonQuote;
using testing::Response;
using testing::TestServer;

constexpr int kStores = 45;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class DiscardLabels : public Labels {
 public:
  void setNotice(const std::string&) override {}
  void setState(const std::string&) override {}
  void setList(const std::string&) override {}
};

std::string storeNumber(int i) { return "R" + std::to_string(300 + i); }
std::string modelKeyOf(std::string_view option) {
  return std::string(option.substr(0, option.find(' ')));
}

// A family's availability document: every store lists every part of the family, some on
// contract only, none in stock, so that every pass goes through all the watches.
std::string document(const std::string& family) {
  std::string body = R"({"stores":{)";
  for (int s = 0; s < kStores; ++s) {
    if (s) body += ',';
    body += '"' + storeNumber(s) + "\":{";
    bool first = true;
    for (std::size_t p = 0; p < modelOptions.size(); ++p) {
      if (modelKeyOf(modelOptions[p]) != family) continue;
      if (!first) body += ',';
      first = false;
      body += '"' + std::string(dashPiece(modelOptions[p], 2)) +
              R"(":{"availability":{"contract":)" + ((s + p) % 7 == 0 ? "true" : "false") +
              R"(,"unlocked":false}})";
    }
    body += '}';
  }
  return body + R"(},"updated":1604538187000})";
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::vector<double> numbersAfter(const std::string& json, const std::string& key) {
  std::vector<double> out;
  auto at = json.find("\"" + key + "\": [");
  if (at == std::string::npos) return out;
  std::istringstream in(json.substr(json.find('[', at) + 1));
  for (double x; in >> x;) {
    out.push_back(x);
    char comma;
    if (!(in >> comma) || comma != ',') break;
  }
  return out;
}

double numberAfter(const std::string& json, const std::string& key) {
  auto at = json.find("\"" + key + "\": ");
  return at == std::string::npos ? -1 : std::atof(json.c_str() + at + key.size() + 4);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  initHttp();
  TestServer server;
  if (!server.ok()) return 1;

  DiscardLabels labels;
  Context ctx;
  ctx.labels = &labels;
  ctx.runtime = defaultRuntime(server.origin(), server.fetchOptions());
  ctx.runtime.startBrowser = [](const std::string&) { return true; };

  // 54 pairs: every configuration once, at stores spread over the documents.
  auto table = std::make_shared<WatchTable>();
  std::string pairs;
  std::map<std::string, std::string> urls;
  for (std::size_t i = 0; i < modelOptions.size(); ++i) {
    int s = static_cast<int>(i * 7 % kStores);
    std::string store = storeNumber(s) + "-城市" + std::to_string(s) + " 店" + std::to_string(s);
    table->push_back({watchKey(store, modelOptions[i]), watchLabel(store, modelOptions[i])});
    std::string family = modelKeyOf(modelOptions[i]);
    if (!urls.count(family)) {
      urls[family] = availabilityAddress(ctx.runtime.serviceBase, productCode(family));
      server.setRoute(urls[family].substr(server.origin().size()), Response::ok(document(family)));
    }
    pairs += std::string(pairs.empty() ? "" : ",") + "[" + jsonQuote(family) + "," +
             jsonQuote(storeNumber(s)) + "," +
             jsonQuote(std::string(dashPiece(modelOptions[i], 2))) + "]";
  }
  ctx.watchList.publish(table);
  ctx.listening = true;

  std::string config = "{\"seconds\": " + std::to_string(seconds) +
                       ", \"ca\": " + jsonQuote(server.caFile()) + ", \"urls\": {";
  bool first = true;
  for (const auto& [family, url] : urls) {
    config += std::string(first ? "" : ", ") + jsonQuote(family) + ": " + jsonQuote(url);
    first = false;
  }
  config += "}, \"pairs\": [" + pairs + "]}";
  const std::string configFile = server.workDir() + "/poller.json";
  const std::string reportFile = server.workDir() + "/poller.out";
  std::ofstream(configFile) << config;

  // Its report goes to a file of the server's fresh work folder.
  testing::ChildProcess::Options options;
  options.output = testing::ChildProcess::Stream::file(reportFile);
  testing::ChildProcess poller({"python3", DORRIN_BENCH_DIR "/watch_poller.py", configFile},
                               options);
  if (!poller.started()) return 1;

  // The monitor's cycle, with the pass timed on its own.
  std::vector<double> passMs;
  const double cpuStart = cpuSeconds();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    ctx.runtime.sleep(std::chrono::seconds(1));
    if (std::chrono::steady_clock::now() >= end) break;
    auto begun = std::chrono::steady_clock::now();
    runPass(ctx);
    passMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun)
            .count());
  }
  const double cpu = cpuSeconds() - cpuStart;
  // The poller ends on its own after the same time; the bound only keeps a stuck one from
  // holding the benchmark.
  poller.stop(std::chrono::seconds(120));
  std::ifstream in(reportFile);
  std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const double pollerCpu = numberAfter(report, "cpu_seconds");
  const std::vector<double> pollerMs = numbersAfter(report, "pass_ms");
  if (pollerCpu < 0 || pollerMs.empty()) {
    std::fprintf(stderr, "the poller gave no report: %s\n", report.c_str());
    return 1;
  }

  const double minutes = seconds / 60.0;
  std::printf("%d s, %zu watches of %zu families, %d stores per document\n", seconds, table->size(),
              urls.size(), kStores);
  std::printf("%-28s %7s %12s %15s %13s\n", "", "passes", "CPU s/min", "pass ms median",
              "pass ms max");
  std::printf("%-28s %7zu %12.3f %15.1f %13.1f\n", "program (monitor)", passMs.size(),
              cpu / minutes, median(passMs), *std::max_element(passMs.begin(), passMs.end()));
  std::printf("%-28s %7zu %12.3f %15.1f %13.1f\n", "Python poller", pollerMs.size(),
              pollerCpu / minutes, median(pollerMs),
              *std::max_element(pollerMs.begin(), pollerMs.end()));
  return 0;
}
