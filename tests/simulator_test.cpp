// The offline demo's simulated service, read the way the program reads the real one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "catalogue.h"
#include "child_process.h"
#include "json_reader.h"
#include "reservation_service.h"
#include "store_directory.h"

namespace dorrin {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

// The simulator as a child whose standard input is a pipe we hold: it ends when we close it,
// and so also when the test process dies.
class Simulator {
 public:
  explicit Simulator(double period) {
    dir_ = fs::temp_directory_path() / ("dorrin-sim-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    const std::string ready = (dir_ / "ready").string();
    const std::string script = std::string(DORRIN_TEST_SUPPORT_DIR) + "/simulator.py";
    const std::string certs = (dir_ / "certs").string();
    const std::string periodText = std::to_string(period);
    const std::vector<std::string> argv = {"python3",      script,     "--certs",
                                           certs,          "--period", periodText,
                                           "--ready-file", ready,      "--until-stdin-closes"};
    ChildProcess::Options options;
    options.input = ChildProcess::Stream::pipe();
    child_ = ChildProcess(argv, options);

    // Generous, as for the test server: on a busy machine Python and openssl start slowly. A
    // simulator that died is not waited for.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!child_.exited() && std::chrono::steady_clock::now() < until) {
      std::ifstream in(ready);
      if (in >> port_) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    options_.caFile = certs + "/roots.pem";
  }
  ~Simulator() {
    child_.stop(ChildProcess::kDefaultStopLimit);
    fs::remove_all(dir_);
  }
  bool ok() const { return port_ > 0; }
  FetchResult fetch(const std::string& path) const {
    return fetchDocument("https://127.0.0.1:" + std::to_string(port_) + path, options_);
  }

 private:
  fs::path dir_;
  ChildProcess child_;
  int port_ = 0;
  FetchOptions options_;
};

constexpr const char* kBase = "/CN/zh_CN/reserve/";

TEST(Simulator, ServesTheDocumentsInTheShapesTheProgramReads) {
  initHttp();
  Simulator sim(0.2);
  ASSERT_TRUE(sim.ok());

  FetchResult stores = sim.fetch(std::string(kBase) + "A/stores.json");
  ASSERT_TRUE(stores.errors.empty()) << stores.errors.front();
  std::vector<std::string> options = storeOptions(stores.body);
  ASSERT_GE(options.size(), 30u);
  EXPECT_EQ(options.front(), "R701-演示市 演示广场");
  std::vector<std::string> storeNumbers;
  for (const auto& option : options) {
    // storeNumber-city storeName: exactly one "-" and one space, so watches split cleanly.
    ASSERT_EQ(std::count(option.begin(), option.end(), '-'), 1) << option;
    ASSERT_EQ(std::count(option.begin(), option.end(), ' '), 1) << option;
    storeNumbers.push_back(option.substr(0, option.find('-')));
  }

  // Every store and every part of each family resolve along the path the monitor walks, and
  // stock changes from one read to the next.
  std::map<std::string, std::set<std::string>> seenInStock, seenOutOfStock;
  auto changedPairs = [&] {
    std::size_t changed = 0;
    for (const auto& [pair, rounds] : seenInStock) changed += seenOutOfStock.count(pair);
    return changed;
  };
  auto showCaseChanged = [&] {
    return seenInStock.count("R701.MG7Y3CH/A") && seenOutOfStock.count("R701.MG7Y3CH/A");
  };
  // Reads until stock has come and gone. The service changes it every 0.2 s and a round takes
  // longer than that, so a few rounds do; the bound counts rounds, not time, so that a slow or
  // stopped machine cannot end the reading early.
  int rounds = 0;
  while (rounds < 80 && (changedPairs() <= 10 || !showCaseChanged())) {
    ++rounds;
    std::map<std::string, json::Document> families;
    for (std::string_view key : kModelKeys) {
      FetchResult doc = sim.fetch(std::string(kBase) + productCode(key) + "/availability.json");
      ASSERT_TRUE(doc.errors.empty()) << doc.errors.front();
      families.emplace(std::string(key), json::Document(doc.body));
    }
    for (std::string_view option : modelOptions) {
      const json::Document& parsed = families.at(std::string(option.substr(0, option.find(' '))));
      std::string part(option.substr(option.find('-') + 1));
      for (const auto& store : storeNumbers) {
        json::Node availability =
            parsed.root().path("stores." + store + "." + part + ".availability");
        ASSERT_TRUE(availability.isObject()) << store << "." << part;
        bool stock =
            availability.member("contract").flag() && availability.member("unlocked").flag();
        (stock ? seenInStock : seenOutOfStock)[store + "." + part].insert(std::to_string(rounds));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_GT(changedPairs(), 10u) << "pairs must come into stock and lose it again";
  EXPECT_TRUE(showCaseChanged()) << "the show-case store's stock comes and goes";

  FetchResult page = sim.fetch(std::string(kBase) +
                               "F?quantity=2&anchor-store=R702&store=R702&partNumber=MGGM3CH/A"
                               "&plan=unlocked");
  ASSERT_TRUE(page.errors.empty());
  EXPECT_NE(page.body.find("R702"), std::string::npos);
  EXPECT_NE(page.body.find("MGGM3CH/A"), std::string::npos);
  EXPECT_NE(page.body.find("数量: 2"), std::string::npos);
}

}  // namespace
}  // namespace dorrin
