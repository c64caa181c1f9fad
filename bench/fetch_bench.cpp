// CPU time of one fetch against the local HTTPS test service, the way every fetch used to go (a
// new libcurl handle that reads the system's trusted roots afresh) against fetchDocument, which
// reads them once per process. Both trust the same roots file: the system's roots plus the test
// service's CA, so that reading it costs what reading the system's bundle costs. A third row
// fetches as the demo build does, from a bundle of its own written the way the simulator writes
// the demo's (the system's roots and the CA, once), given as the CA file.
//
//   fetch_bench [FETCHES]   (default 200 of each kind)

#include <curl/curl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "reservation_service.h"
#include "test_server.h"

namespace {

using namespace dorrin;
using testing::Response;
using testing::TestServer;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The former fetch, reduced to what costs: a handle of its own, whose roots die with it.
bool oldFetch(const std::string& address, const std::string& rootsFile) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, rootsFile.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return code == CURLE_OK && !body.empty();
}

struct Figure {
  double cpuMs, wallMs;
  int failures;
};

Figure measure(int fetches, const std::function<bool()>& fetch) {
  for (int i = 0; i < 3; ++i) fetch();  // warm-up: the first new-way fetch reads the roots
  int failures = 0;
  double cpu = cpuSeconds();
  auto wall = std::chrono::steady_clock::now();
  for (int i = 0; i < fetches; ++i) failures += fetch() ? 0 : 1;
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - wall;
  return {(cpuSeconds() - cpu) * 1000 / fetches, took.count() / fetches, failures};
}

// An availability document of the service's shape and size: 45 stores, 15 parts each.
std::string document() {
  std::string body = R"({"stores":{)";
  for (int s = 0; s < 45; ++s) {
    if (s) body += ',';
    body += "\"R" + std::to_string(300 + s) + "\":{";
    for (int p = 0; p < 15; ++p) {
      if (p) body += ',';
      body += "\"MG" + std::to_string(700 + p) +
              R"(CH/A":{"availability":{"contract":false,"unlocked":false}})";
    }
    body += '}';
  }
  return body + R"(},"updated":1604538187000})";
}

}  // namespace

int main(int argc, char** argv) {
  const int fetches = argc > 1 ? std::atoi(argv[1]) : 200;
  initHttp();
  TestServer server;
  if (!server.ok()) return 1;
  server.setRoute("/doc.json", Response::ok(document()));
  const std::string address = server.origin() + "/doc.json";
  const FetchOptions options = server.fetchOptions();

  // The demo build's way: a bundle of the system's roots and the CA, in a file of its own.
  FetchOptions demoOptions;
  demoOptions.caFile = server.workDir() + "/demo-roots.pem";
  std::filesystem::copy_file(server.rootsFile(), demoOptions.caFile);

  // Interleaved rounds, so that a busy spell of the shared machine hits all alike.
  Figure oldWay{0, 0, 0}, newWay{0, 0, 0}, demoWay{0, 0, 0};
  constexpr int kRounds = 4;
  const auto add = [](Figure& sum, const Figure& round) {
    sum = {sum.cpuMs + round.cpuMs / kRounds, sum.wallMs + round.wallMs / kRounds,
           sum.failures + round.failures};
  };
  for (int round = 0; round < kRounds; ++round) {
    add(oldWay, measure(fetches / kRounds, [&] { return oldFetch(address, options.caFile); }));
    add(newWay,
        measure(fetches / kRounds, [&] { return fetchDocument(address, options).errors.empty(); }));
    add(demoWay, measure(fetches / kRounds,
                         [&] { return fetchDocument(address, demoOptions).errors.empty(); }));
  }
  std::printf("%d fetches of each kind of a %zu-byte document, %s\n", fetches / kRounds * kRounds,
              document().size(), curl_version());
  std::printf("%-40s %8s %8s %s\n", "", "CPU ms", "wall ms", "failed");
  std::printf("%-40s %8.2f %8.2f %d\n", "old: a new handle reads the roots", oldWay.cpuMs,
              oldWay.wallMs, oldWay.failures);
  std::printf("%-40s %8.2f %8.2f %d\n", "new: fetchDocument, roots read once", newWay.cpuMs,
              newWay.wallMs, newWay.failures);
  std::printf("%-40s %8.2f %8.2f %d\n", "demo: fetchDocument with its bundle", demoWay.cpuMs,
              demoWay.wallMs, demoWay.failures);
  return oldWay.failures + newWay.failures + demoWay.failures == 0 ? 0 : 1;
}
