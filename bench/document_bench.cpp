// What the bodies that cost a reader most cost the program: peak memory and time of one reading
// of a document near the fetch's bound whose bulk is one filler member before "stores" (tiny
// values, deep nesting, escaped text). Each is read as an availability document by a monitor
// pass and as the store document by start-up, each on a thread of its own as the program runs
// them, after a real fetch from the local HTTPS test service.
//
//   document_bench [--mib N]             every case, each in a fresh child process
//   document_bench --case K [--mib N]    case K alone, in this process
//
// The nested filler comes twice: 1,000,000 levels deep (2 MB), and as deep as the size allows.
// Per case: the body's size, the fetch's time, the reading's time (the pass or start-up minus
// the fetch), the process's peak resident memory (VmHWM, reset once the service is set up) and
// what it was before. Exit status 1 when a case read the document wrong.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "context.h"
#include "filler_documents.h"
#include "memory_policy.h"
#include "monitor.h"
#include "reservation_service.h"
#include "store_directory.h"
#include "test_server.h"
#include "watch_list.h"

namespace {

using namespace dorrin;
using dorrin::testing::Filler;
using Clock = std::chrono::steady_clock;

// The nesting 1,000,000 levels deep, and as deep as the whole size allows; 0 bytes: the size
// of the run.
struct Kind {
  Filler filler;
  std::size_t bytes;
};
constexpr Kind kKinds[] = {{Filler::TinyValues, 0},
                           {Filler::Nested, 2'000'000},
                           {Filler::Nested, 0},
                           {Filler::EscapedText, 0}};
// Each kind as an availability document and as the store document.
constexpr int kCases = 2 * static_cast<int>(std::size(kKinds));

long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

double msSince(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

class MatchLabels : public Labels {
 public:
  void setNotice(const std::string& text) override { notice = text; }
  void setState(const std::string&) override {}
  void setList(const std::string& text) override { list = text; }
  std::string notice, list;
};

int runCase(int which, std::size_t mib) {
  const Filler filler = kKinds[which / 2].filler;
  const std::size_t fillerBytes = kKinds[which / 2].bytes ? kKinds[which / 2].bytes : mib << 20;
  const bool storeDocument = which % 2 == 1;
  dorrin::testing::TestServer server;
  if (!server.ok()) return 2;
  Context ctx;
  ctx.runtime = defaultRuntime(server.origin(), server.fetchOptions());
  const std::string path =
      storeDocument ? storeDocumentAddress(ctx.runtime.serviceBase)
                    : availabilityAddress(ctx.runtime.serviceBase, productCode("iphone12mini"));
  std::size_t bodySize = 0;
  {
    std::string body = dorrin::testing::withFiller(
        filler, fillerBytes,
        storeDocument ? dorrin::testing::kOneStore : dorrin::testing::kInStockStores);
    bodySize = body.size();
    server.setRoute(path.substr(server.origin().size()),
                    dorrin::testing::Response::ok(std::move(body)));
  }
  // The peak from here on is the program's own: what setting the route up took is handed back.
  releaseFreedMemory();
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = statusKiB("VmRSS");

  double fetchMs = 0;
  auto fetch = ctx.runtime.fetch;
  ctx.runtime.fetch = [&](const std::string& address) {
    const auto start = Clock::now();
    FetchResult result = fetch(address);
    fetchMs = msSince(start, Clock::now());
    return result;
  };
  MatchLabels labels;
  ctx.labels = &labels;
  std::vector<std::string> opened;
  ctx.runtime.startBrowser = [&](const std::string& link) {
    opened.push_back(link);
    return true;
  };
  const std::string store = "R320-上海 南京东路", model = "iphone12mini 64gb 白色-MG803CH/A";
  auto table = std::make_shared<WatchTable>();
  table->push_back({watchKey(store, model), watchLabel(store, model)});
  ctx.watchList.publish(table);
  ctx.listening = true;

  bool right = false;
  const auto start = Clock::now();
  Clock::time_point end;
  std::thread([&] {
    if (storeDocument) {
      right = stores(ctx) == std::vector<std::string>{store};
    } else {
      runPass(ctx);
      right = opened.size() == 1 && !ctx.listening;
    }
    end = Clock::now();
  }).join();
  const long peak = statusKiB("VmHWM");
  std::printf(
      "%-13s %-12s %6.1f MiB  fetch %7.1f ms  reading %7.1f ms  peak RSS %6.1f MB  "
      "(before %5.1f MB)  %s\n",
      fillerName(filler), storeDocument ? "store" : "availability",
      static_cast<double>(bodySize) / (1 << 20), fetchMs, msSince(start, end) - fetchMs,
      static_cast<double>(peak) * 1024 / 1e6, static_cast<double>(before) * 1024 / 1e6,
      right ? "read right" : "READ WRONG");
  std::fflush(stdout);
  return right ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  setMemoryPolicy();  // as the program sets it at start-up
  int which = -1;
  std::size_t mib = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--case") {
      which = std::atoi(argv[i + 1]);
    } else if (flag == "--mib") {
      mib = static_cast<std::size_t>(std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: document_bench [--case K] [--mib N]\n");
      return 2;
    }
  }
  if (which >= 0) return which < kCases ? runCase(which, mib) : 2;

  // Each case in a fresh process, so that no peak or heap of one case counts for another.
  int status = 0;
  for (int k = 0; k < kCases; ++k) {
    const pid_t child = fork();
    if (child == 0) {
      const std::string kText = std::to_string(k), mibText = std::to_string(mib);
      execl("/proc/self/exe", argv[0], "--case", kText.c_str(), "--mib", mibText.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int childStatus = 0;
    if (child < 0 || waitpid(child, &childStatus, 0) != child || !WIFEXITED(childStatus) ||
        WEXITSTATUS(childStatus) != 0) {
      std::printf("case %d failed (status %d)\n", k, childStatus);
      status = 1;
    }
  }
  return status;
}
