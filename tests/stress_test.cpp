// The monitor, several registration-code finders and a thread acting as the window, all at once
// against the local HTTPS test service. Built with -DDORRIN_SANITIZE=thread it must run without
// a single report; with address,undefined without an error.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "code_page_finder.h"
#include "context.h"
#include "documents.h"
#include "fakes.h"
#include "monitor.h"
#include "reservation_service.h"
#include "test_server.h"
#include "watch_list.h"

namespace dorrin {
namespace {

using testing::RecordingLabels;
using testing::Response;
using testing::TestServer;

const std::vector<std::string> kStores = {"R388-北京 三里屯", "R320-上海 南京东路",
                                          "R409-深圳 益田假日广场"};

using testing::availabilityPath;
using testing::stressFamilyDocument;

TEST(Stress, WindowMonitorAndFindersShareTheStateWithoutRaces) {
  initHttp();
  TestServer server;
  ASSERT_TRUE(server.ok());
  testing::serveStressFamilies(server);

  RecordingLabels labels;
  Context ctx;
  testing::StressOpener opener;
  ctx.runtime = testing::stressRuntime(server, opener);
  ctx.labels = &labels;
  // Fast cycles: the monitor yields instead of sleeping a second.
  ctx.runtime.sleep = [](std::chrono::milliseconds) { std::this_thread::yield(); };
  ctx.runtime.log = [](const std::string&) {};

  std::atomic<bool> stop{false};
  std::atomic<int> passes{0};
  std::thread monitor([&] {
    while (!stop) passes += runCycle(ctx) ? 1 : 0;
  });

  std::atomic<int> findersDone{0};
  std::vector<std::thread> finders;
  for (int f = 0; f < 4; ++f) {
    finders.emplace_back([&ctx, &findersDone, f] {
      for (int i = 0; i < 4; ++i) registerCode(ctx, std::string(kModelKeys[(f + i) % 4]));
      ++findersDone;
    });
  }

  // The window: the user's actions in a random order, throughout the monitor's passes and the
  // finders' searches. Start comes often enough that the monitor keeps running passes.
  std::mt19937 rng(7);
  for (int action = 0; action < 100000 && (passes < 15 || findersDone < 4); ++action) {
    switch (rng() % 8) {
      case 0:
      case 1:
        ctx.selectedStore.set(kStores[rng() % kStores.size()]);
        ctx.selectedModel.set(std::string(modelOptions[rng() % modelOptions.size()]));
        addWatch(ctx);
        break;
      case 2:
        if (rng() % 4 == 0) clearWatches(ctx);
        break;
      case 3:
      case 4:
        startListening(ctx);
        break;
      case 5:
        if (rng() % 2 == 0) pauseListening(ctx);
        break;
      case 6:
        ctx.selectedQuantity.set(rng() % 2 ? "1" : "2");
        break;
      default:
        server.setRoute(availabilityPath("iphone12"),
                        Response::ok(stressFamilyDocument("iphone12", rng() % 2)));
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto& t : finders) t.join();
  stop = true;
  monitor.join();

  EXPECT_GE(passes.load(), 15);
  const std::vector<std::string> opened = opener.links();
  std::printf("%d passes, %zu pages opened, %zu label writes\n", passes.load(), opened.size(),
              labels.writes().size());
  EXPECT_FALSE(opened.empty());
  const std::string base = server.origin() + std::string(kServicePath);
  for (const auto& link : opened) {
    EXPECT_EQ(link.rfind(base, 0), 0u) << link;
    EXPECT_TRUE(link.find("?quantity=1&") != std::string::npos ||
                link.find("?quantity=2&") != std::string::npos ||
                link.find("?quantity=&") != std::string::npos)
        << link;
    EXPECT_NE(link.find("&anchor-store=R320&store=R320&"), std::string::npos) << link;
  }
  // Every list text is whole: the monitor's report (every line out of stock) or the window's
  // list of watch labels (no such line), never a mixture.
  for (const auto& w : labels.writes()) {
    if (w.label != 'l' || w.text.empty()) continue;
    bool report = w.text.back() == '\n';
    std::size_t start = 0;
    while (start < w.text.size()) {
      std::size_t end = w.text.find('\n', start);
      std::string line = w.text.substr(start, end == std::string::npos ? end : end - start);
      EXPECT_EQ(line.size() >= 6 && line.compare(line.size() - 6, 6, "无货") == 0, report)
          << w.text;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
}

}  // namespace
}  // namespace dorrin
