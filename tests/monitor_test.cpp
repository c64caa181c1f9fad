#include "monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.h"
#include "catalogue.h"
#include "context.h"
#include "fakes.h"
#include "in_stock_by_walk.h"
#include "json_reader.h"
#include "reservation_service.h"
#include "watch_list.h"

namespace dorrin {
namespace {

using testing::FakeWorld;

constexpr const char* kStore1 = "R388-北京 三里屯";
constexpr const char* kStore2 = "R320-上海 南京东路";
constexpr const char* kMini = "iphone12mini 64gb 黑色-MG7Y3CH/A";
constexpr const char* kMiniWhite = "iphone12mini 64gb 白色-MG803CH/A";
constexpr const char* kPro = "iphone12pro 128gb 石墨色-MGL93CH/A";
constexpr const char* kMiniLabel = "北京 三里屯 iphone12mini 64gb 黑色";
constexpr const char* kMiniWhiteLabel = "北京 三里屯 iphone12mini 64gb 白色";
constexpr const char* kStamp = "2020-11-05 09:03:07 ";

std::string address(const char* modelKey) {
  return availabilityAddress(FakeWorld::kBase, productCode(modelKey));
}

// An availability document: each entry is store, part, contract, unlocked (JSON values).
std::string document(const std::vector<std::vector<std::string>>& entries) {
  std::string body = R"({"stores":{)";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    body += (i ? ",\"" : "\"") + e[0] + R"(":{")" + e[1] + R"(":{"availability":{"contract":)" +
            e[2] + R"(,"unlocked":)" + e[3] + "}}}";
  }
  return body + "}}";
}

class Monitor : public ::testing::Test, protected testing::FakeApp {
 protected:
  void SetUp() override { ctx.selectedQuantity.set("1"); }
  void watch(const char* store, const char* model) {
    ctx.selectedStore.set(store);
    ctx.selectedModel.set(model);
    addWatch(ctx);
  }
  void serve(const char* modelKey, const std::string& body) {
    world.setDocument(address(modelKey), {body, {}});
  }
  std::string link(const char* store, const char* part, const char* code = "H") {
    return std::string(FakeWorld::kBase) + code + "?quantity=1&anchor-store=" + store +
           "&store=" + store + "&partNumber=" + part + "&plan=unlocked";
  }
};

TEST_F(Monitor, IdleCyclesSleepASecondAndTouchNothing) {
  watch(kStore1, kMini);
  std::vector<std::chrono::milliseconds> slept;
  ctx.runtime.sleep = [&](std::chrono::milliseconds d) { slept.push_back(d); };
  const auto writes = labels.writes().size();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(runCycle(ctx));
  EXPECT_TRUE(world.fetched().empty());
  EXPECT_EQ(labels.writes().size(), writes);
  EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>(5, std::chrono::seconds(1)));

  // The first pass after Start comes after one sleep.
  startListening(ctx);
  EXPECT_TRUE(runCycle(ctx));
  EXPECT_EQ(slept.size(), 6u);
  EXPECT_EQ(world.fetched().size(), 1u);
}

TEST_F(Monitor, OneRequestPerFamilyAndOneStampPerPass) {
  serve("iphone12mini", document({{"R388", "MG7Y3CH/A", "false", "false"}}));
  watch(kStore1, kMini);
  watch(kStore1, kMiniWhite);
  watch(kStore2, kPro);
  startListening(ctx);
  world.setTime({2020, 11, 5, 9, 3, 7});
  ASSERT_TRUE(runCycle(ctx));
  EXPECT_EQ(world.fetched(),
            (std::vector<std::string>{address("iphone12mini"), address("iphone12pro")}));
  EXPECT_EQ(labels.last('l'), std::string(kStamp) + kMiniLabel + "无货\n" + kStamp +
                                  kMiniWhiteLabel + "无货\n" + kStamp +
                                  "上海 南京东路 iphone12pro 128gb 石墨色无货\n");
  EXPECT_TRUE(ctx.listening);
  // Nothing is carried over: the next pass fetches again, with a new stamp.
  world.setTime({2021, 1, 2, 23, 4, 5});
  ASSERT_TRUE(runCycle(ctx));
  EXPECT_EQ(world.fetched().size(), 4u);
  EXPECT_EQ(labels.last('l').substr(0, 20), "2021-01-02 23:04:05 ");
}

struct StockCase {
  const char* what;
  std::string body;
  bool match;
};

void PrintTo(const StockCase& c, std::ostream* os) { *os << c.what; }

class MonitorStock : public Monitor, public ::testing::WithParamInterface<StockCase> {};

TEST_P(MonitorStock, MatchesOnlyWhenBothFlagsAreSet) {
  serve("iphone12mini", GetParam().body);
  watch(kStore1, kMini);
  startListening(ctx);
  ASSERT_TRUE(runCycle(ctx));
  if (GetParam().match) {
    EXPECT_EQ(world.openedLinks(), std::vector<std::string>{link("R388", "MG7Y3CH/A")});
    EXPECT_EQ(labels.last('n'), std::string("已匹配到: ") + kMiniLabel + ", 暂停监听");
    EXPECT_EQ(labels.last('s'), "暂停");
    EXPECT_EQ(labels.last('l', "unset"), "");
    EXPECT_FALSE(ctx.listening);
  } else {
    EXPECT_TRUE(world.openedLinks().empty());
    EXPECT_EQ(labels.last('l'), std::string(kStamp) + kMiniLabel + "无货\n");
    EXPECT_EQ(labels.count('n'), 0u);
    EXPECT_TRUE(ctx.listening);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorStock,
    ::testing::Values(
        StockCase{"both", document({{"R388", "MG7Y3CH/A", "true", "true"}}), true},
        StockCase{"textFlags", document({{"R388", "MG7Y3CH/A", "\"T\"", "1"}}), true},
        StockCase{"contractOnly", document({{"R388", "MG7Y3CH/A", "true", "false"}}), false},
        StockCase{"unlockedOnly", document({{"R388", "MG7Y3CH/A", "false", "true"}}), false},
        StockCase{"otherStore", document({{"R999", "MG7Y3CH/A", "true", "true"}}), false},
        StockCase{"otherPart", document({{"R388", "MG803CH/A", "true", "true"}}), false},
        StockCase{"laterDuplicateStore",
                  document({{"R388", "MG803CH/A", "true", "true"},
                            {"R388", "MG7Y3CH/A", "true", "true"}}),
                  false},
        StockCase{"availabilityNotObject",
                  R"({"stores":{"R388":{"MG7Y3CH/A":{"availability":[true,true]}}}})", false},
        StockCase{"storesNotObject", R"({"stores":[1]})", false},
        // Numbers beyond 64 bits or a double, and lone surrogates, anywhere in the body.
        StockCase{"hugeIntegerBesideStores",
                  R"({"updated":123456789012345678901234567890,)" +
                      document({{"R388", "MG7Y3CH/A", "true", "true"}}).substr(1),
                  true},
        StockCase{"hugeNumbersInsideTheStore",
                  R"({"stores":{"R388":{"x":[1e400,-1e400,1e-400],"MG7Y3CH/A":)"
                  R"({"availability":{"contract":true,"unlocked":true},"n":1e400}}}})",
                  true},
        StockCase{"tinyFlagsAreSet", document({{"R388", "MG7Y3CH/A", "1e-400", "1e400"}}), true},
        StockCase{
            "loneSurrogateBeside",
            R"({"note":"\ud800",)" + document({{"R388", "MG7Y3CH/A", "true", "true"}}).substr(1),
            true},
        StockCase{"htmlPage", "<html><body>Service Unavailable</body></html>", false},
        StockCase{"cutOff", document({{"R388", "MG7Y3CH/A", "true", "true"}}).substr(0, 70) + "}}}",
                  false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Monitor, AMatchPausesAndTheNextCycleIsIdle) {
  serve("iphone12mini", document({{"R388", "MG7Y3CH/A", "true", "true"}}));
  watch(kStore1, kMini);
  startListening(ctx);
  ctx.selectedQuantity.set("2");  // the quantity at the moment of the match counts
  ASSERT_TRUE(runCycle(ctx));
  ASSERT_EQ(world.openedLinks().size(), 1u);
  EXPECT_NE(world.openedLinks()[0].find("?quantity=2&"), std::string::npos);
  EXPECT_EQ(ctx.watchList.snapshot()->size(), 1u);
  EXPECT_FALSE(runCycle(ctx));
  EXPECT_EQ(world.fetched().size(), 1u);
  // Start again while still available: it matches again.
  startListening(ctx);
  EXPECT_TRUE(runCycle(ctx));
  EXPECT_EQ(world.openedLinks().size(), 2u);
  EXPECT_FALSE(ctx.listening);
}

TEST_F(Monitor, TwoMatchesInOnePassOpenTwoPagesAndTheLastIsNamed) {
  serve("iphone12mini",
        R"({"stores":{"R388":{"MG7Y3CH/A":{"availability":{"contract":1,"unlocked":1}},)"
        R"("MG803CH/A":{"availability":{"contract":1,"unlocked":1}}}}})");
  watch(kStore1, kMini);
  watch(kStore2, kPro);
  watch(kStore1, kMiniWhite);
  startListening(ctx);
  ASSERT_TRUE(runCycle(ctx));
  EXPECT_EQ(world.openedLinks(),
            (std::vector<std::string>{link("R388", "MG7Y3CH/A"), link("R388", "MG803CH/A")}));
  EXPECT_EQ(labels.last('n'), std::string("已匹配到: ") + kMiniWhiteLabel + ", 暂停监听");
  // The pass went on: the watch between the matches got its line.
  EXPECT_EQ(labels.last('l'), std::string(kStamp) + "上海 南京东路 iphone12pro 128gb 石墨色无货\n");
  EXPECT_EQ(labels.count('l'), 4u);  // three Adds, one pass
}

TEST_F(Monitor, BrowserFailureEndsWithTheMatchMessage) {
  serve("iphone12mini", document({{"R388", "MG7Y3CH/A", "true", "true"}}));
  world.setBrowserStarts(false);
  watch(kStore1, kMini);
  startListening(ctx);
  ASSERT_TRUE(runCycle(ctx));
  auto writes = labels.writes();
  std::vector<std::string> notices;
  for (const auto& w : writes) {
    if (w.label == 'n') notices.push_back(w.text);
  }
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].rfind("打开网页失败，请自行手动操作\n", 0), 0u);
  EXPECT_EQ(notices[1], std::string("已匹配到: ") + kMiniLabel + ", 暂停监听");
  EXPECT_FALSE(ctx.listening);
}

TEST_F(Monitor, AFailedFetchIsRetriedAtTheFamilysNextWatch) {
  watch(kStore1, kMini);
  watch(kStore1, kMiniWhite);
  watch(kStore2, kPro);
  startListening(ctx);
  // Unreachable: one request per watch, every watch out of stock, nothing else shown.
  ASSERT_TRUE(runCycle(ctx));
  EXPECT_EQ(world.fetched().size(), 3u);
  EXPECT_EQ(labels.count('n'), 0u);
  const std::string lines = labels.last('l');
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);

  // The first try fails, the second one answers the family's remaining watches: the black
  // watch stays out of stock though the later body has it, and the white one is only in the
  // second "R388" member, which does not count.
  int calls = 0;
  ctx.runtime.fetch = [&](const std::string& a) {
    if (++calls == 1) return FetchResult{"", {"Get " + a + ": timeout"}};
    return FetchResult{document({{"R388", "MG7Y3CH/A", "1", "1"}, {"R388", "MG803CH/A", "1", "1"}}),
                       {}};
  };
  ASSERT_TRUE(runCycle(ctx));
  EXPECT_EQ(calls, 3);  // mini twice (the retry), pro once
  EXPECT_TRUE(world.openedLinks().empty());
  EXPECT_EQ(labels.last('l'), std::string(kStamp) + kMiniLabel + "无货\n" + kStamp +
                                  kMiniWhiteLabel + "无货\n" + kStamp +
                                  "上海 南京东路 iphone12pro 128gb 石墨色无货\n");
}

TEST_F(Monitor, ClearWhileListeningEmptiesTheListUntilAWatchIsAdded) {
  serve("iphone12mini", document({{"R388", "MG7Y3CH/A", "true", "true"}}));
  watch(kStore2, kPro);
  startListening(ctx);
  clearWatches(ctx);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(runCycle(ctx));
    EXPECT_EQ(labels.last('l', "unset"), "");
  }
  EXPECT_TRUE(world.fetched().empty());
  EXPECT_EQ(labels.last('s'), "监听中");
  watch(kStore1, kMini);  // tested at the next pass without Start
  ASSERT_TRUE(runCycle(ctx));
  EXPECT_EQ(world.openedLinks().size(), 1u);
}

TEST_F(Monitor, APassWorksOnTheWatchesAsTheyStoodWhenItBegan) {
  serve("iphone12mini", document({{"R388", "MG7Y3CH/A", "false", "false"}}));
  watch(kStore1, kMini);
  startListening(ctx);
  auto fetch = ctx.runtime.fetch;
  bool changed = false;
  ctx.runtime.fetch = [&](const std::string& a) {
    if (!changed) {
      changed = true;
      // The GUI acts during the pass's fetch: Clear, Add another family, Pause.
      clearWatches(ctx);
      watch(kStore2, kPro);
      pauseListening(ctx);
    }
    return fetch(a);
  };
  ASSERT_TRUE(runCycle(ctx));
  // The pass finished over its own watch and its report replaced the list set meanwhile.
  EXPECT_EQ(world.fetched(), std::vector<std::string>{address("iphone12mini")});
  EXPECT_EQ(labels.last('l'), std::string(kStamp) + kMiniLabel + "无货\n");
  EXPECT_FALSE(runCycle(ctx));
  startListening(ctx);
  ASSERT_TRUE(runCycle(ctx));
  EXPECT_EQ(world.fetched().back(), address("iphone12pro"));
}

// Keys that are not store.part take the plain walk: the path has as many pieces as the key.
TEST_F(Monitor, KeysWithOtherDotCountsWalkThePathPieceByPiece) {
  serve("iphone12mini",
        R"({"stores":{"R1":{"x":{"P":{"availability":{"contract":1,"unlocked":1}}},)"
        R"("availability":{"contract":1,"unlocked":1}},)"
        R"("R2":{"P":{"availability":{"contract":1,"unlocked":1}}},)"
        R"("":{"":{"availability":{"contract":1,"unlocked":1}}}}})");
  auto table = std::make_shared<WatchTable>(WatchTable{
      {"R1.x.P", "a b iphone12mini 64gb 黑色"},
      {"R1", "c d iphone12mini 64gb 黑色"},
      {"R2.P", "e f iphone12mini 64gb 黑色"},
      {"R2.P.availability", "g h iphone12mini 64gb 黑色"},
      {".", "i j iphone12mini 64gb 黑色"},
      {"R1.x", "k l iphone12mini 64gb 黑色"},
  });
  ctx.watchList.publish(table);
  ctx.listening = true;
  ASSERT_TRUE(runCycle(ctx));
  EXPECT_EQ(world.fetched().size(), 1u);
  EXPECT_EQ(world.openedLinks().size(), 4u);  // R1.x.P, R1, R2.P and "."
  EXPECT_EQ(labels.last('l'), std::string(kStamp) + "g h iphone12mini 64gb 黑色无货\n" + kStamp +
                                  "k l iphone12mini 64gb 黑色无货\n");
}

// The two readings of an availability document: one pass over "stores" and the walk along
// each key's path, which is the reference.
std::string answers(const std::vector<bool>& v) {
  std::string s;
  for (bool b : v) s += b ? '1' : '0';
  return s;
}

std::string bothReadings(const std::string& body, const std::vector<std::string_view>& keys) {
  const std::string scan = answers(readInStock(body, keys));
  const std::string walk = answers(testing::readInStockByWalk(body, keys));
  return scan == walk ? scan : "scan " + scan + " but walk " + walk;
}

struct ReadCase {
  const char* what;
  std::string body;
  std::string expected;  // one digit per key of kKeys
};

const std::vector<std::string_view> kKeys = {"R1.A", "R1.B", "R2.A", "R1", "R1.A.availability",
                                             ".A"};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class ReadInStock : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadInStock, BothReadingsGiveTheAnswer) {
  // AV(c,u) stands for a part entry whose availability holds those two flag values.
  static const std::regex av(R"(AV\(([^,]*),([^)]*)\))");
  std::string body =
      std::regex_replace(GetParam().body, av, R"({"availability":{"contract":$1,"unlocked":$2}})");
  EXPECT_EQ(bothReadings(body, kKeys), GetParam().expected) << body;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadInStock,
    ::testing::Values(
        ReadCase{"plain",
                 R"({"stores":{"R1":{"A":AV(true,true),"B":AV(true,false)},"R2":{"A":AV(1,"t")}}})",
                 "101000"},
        ReadCase{"firstStoreCounts",
                 R"({"stores":{"R1":{"A":AV(false,true)},"R1":{"A":AV(true,true)}}})", "000000"},
        ReadCase{"firstPartCounts", R"({"stores":{"R1":{"A":AV(true,true),"A":AV(false,false)}}})",
                 "100000"},
        ReadCase{
            "firstFlagCounts",
            R"({"stores":{"R1":{"A":{"availability":{"contract":true,"contract":false,"unlocked":true}}}}})",
            "100000"},
        ReadCase{
            "firstAvailabilityCounts",
            R"({"stores":{"R1":{"A":{"availability":1,"availability":{"contract":1,"unlocked":1}}}}})",
            "000000"},
        ReadCase{"firstStoresCounts", R"({"stores":{},"stores":{"R1":{"A":AV(true,true)}}})",
                 "000000"},
        ReadCase{"escapedNames",
                 R"({"st\u006fres":{"R\u0031":{"A":AV(true,true)},"r2":{"A":AV(true,true)}}})",
                 "100000"},
        ReadCase{"storesArray", R"({"stores":[{"R1":{"A":AV(true,true)}}]})", "000000"},
        ReadCase{"wrongKinds", R"({"stores":{"R1":[],"R2":{"A":[true,true]}}})", "000000"},
        ReadCase{"rootArray", R"([{"stores":{"R1":{"A":AV(true,true)}}}])", "000000"},
        // Keys of another number of dots walk paths of another length.
        ReadCase{
            "otherPathLengths",
            R"({"stores":{"R1":{"availability":{"contract":1,"unlocked":1},"A":{"availability":AV(1,1)}},)"
            R"("":{"A":AV(1,1)}}})",
            "000111"},
        ReadCase{"laterEntriesAfterANestedOne",
                 R"({"stores":{"R0":{"A":AV(1,1)},"R1":{"B":AV(1,1),"Z":{"x":[1,{"y":2}]},)"
                 R"("A":AV(1,1)},"R2":{"A":AV(1,0)}}})",
                 "110000"},
        ReadCase{"hugeNumbers",
                 R"({"updated":123456789012345678901234567890,"stores":{"R1":{"n":1e400,)"
                 R"("A":AV(1e-400,-1e400)},"R2":{"A":AV(0e400,1)}}})",
                 "100000"},
        ReadCase{"loneSurrogate",
                 R"({"stores":{"\ud800":{},"R1":{"A":AV("\udc00",1),"B":AV(1,1)}}})", "010000"},
        // Not one whole JSON document: nothing is set, even before the fault.
        ReadCase{"cutOff", R"({"stores":{"R1":{"A":AV(true,true)}},)", "000000"},
        ReadCase{"badArray", R"({"stores":{"R1":{"A":AV(true,true)}},"x":[1 2]})", "000000"},
        ReadCase{"trailing", R"({"stores":{"R1":{"A":AV(true,true)}}} trailing)", "000000"},
        ReadCase{"badLiteral", R"({"stores":{"R1":{"A":AV(tru,true)}}})", "000000"},
        // Nesting of any depth reads, before the stock and inside a store; cut short, it is no
        // JSON.
        ReadCase{"deepBeforeAndInside",
                 R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') +
                     R"(,"stores":{"R1":{"Z":)" + std::string(100000, '[') +
                     std::string(100000, ']') + R"(,"A":AV(true,true)}}})",
                 "100000"},
        ReadCase{"deepCutShort",
                 R"({"stores":{"R1":{"A":AV(true,true)}},"x":)" + std::string(2000, '[') +
                     std::string(1999, ']') + "}",
                 "000000"},
        ReadCase{"html", "<html>503</html>", "000000"}, ReadCase{"empty", "", "000000"}),
    testing::NameFromWhat());

// A view of no body at all, as a fetch that gave nothing may hand over: no stock, and nothing
// read from where the view points.
TEST(ReadInStock, AnEmptyViewReadsAsNoStock) {
  EXPECT_EQ(readInStock(std::string_view(), kKeys), std::vector<bool>(kKeys.size(), false));
}

// Random documents with repeated names, odd kinds and every flag form: both readings must
// agree on every key, including keys the document lacks.
TEST(ReadInStock, BothReadingsAgreeOnRandomDocuments) {
  std::mt19937 rng(12345);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* flags[] = {"true",    "false", "1",  "0",   "-0",    "0.5",   "\"T\"", "\"true\"",
                         "\"yes\"", "null",  "{}", "[1]", "\"1\"", "1e400", "0e-9"};
  auto name = [&](char c) { return std::string(1, c) + std::to_string(pick(3)); };
  int setSeen = 0;
  for (int round = 0; round < 500; ++round) {
    std::string body = "{\"stores\":{";
    int stores = pick(6);
    for (int s = 0; s < stores; ++s) {
      body += (s ? ",\"" : "\"") + name('S') + "\":";
      if (pick(8) == 0) {
        body += "[1]";
        continue;
      }
      body += "{";
      int parts = pick(5);
      for (int p = 0; p < parts; ++p) {
        body += (p ? ",\"" : "\"") + name('P') + "\":";
        if (pick(8) == 0) {
          body += "\"x\"";
          continue;
        }
        body += "{\"other\":1,\"availability\":{";
        int members = pick(4);
        for (int m = 0; m < members; ++m) {
          body += m ? "," : "";
          body += pick(2) ? "\"contract\":" : "\"unlocked\":";
          body += flags[pick(15)];
        }
        body += "}}";
      }
      body += "}";
    }
    body += "}}";
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back(name('S') + "." + name('P'));
    std::vector<std::string_view> keys(names.begin(), names.end());
    const std::string both = bothReadings(body, keys);
    ASSERT_EQ(both.find("walk"), std::string::npos) << both << "\n" << body;
    setSeen += static_cast<int>(std::count(both.begin(), both.end(), '1'));
  }
  EXPECT_GT(setSeen, 50);  // the documents really exercise set pairs
}

// A list of thousands of watches over thousands of stores, as a large list has: the pass groups
// the keys by store number and answers each group where its store first comes in "stores", and
// must agree with the walk along each key. Some keys recur, some stores are missing, a store
// number recurs.
TEST(ReadInStock, BothReadingsAgreeOnALargeList) {
  std::mt19937 rng(2024);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string body = "{\"stores\":{";
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about a literal + std::string.
  for (int s = 0; s < 2000; ++s) {
    body.append(s ? ",\"R" : "\"R").append(std::to_string(s % 1990)).append("\":{");
    for (int p = 0; p < 4; ++p) {
      body.append(p ? ",\"P" : "\"P").append(std::to_string(p));
      body.append("\":{\"availability\":{\"contract\":").append(pick(2) ? "true" : "false");
      body.append(",\"unlocked\":").append(pick(2) ? "1" : "0").append("}}");
    }
    body += "}";
  }
  body += "}}";
  std::vector<std::string> names;
  for (int i = 0; i < 6000; ++i) {
    names.push_back(std::string("R")
                        .append(std::to_string(pick(2500)))
                        .append(".P")
                        .append(std::to_string(pick(5))));
  }
  std::vector<std::string_view> keys(names.begin(), names.end());
  const std::string both = bothReadings(body, keys);
  ASSERT_EQ(both.find("walk"), std::string::npos) << both;
  EXPECT_GT(std::count(both.begin(), both.end(), '1'), 500);
}

}  // namespace
}  // namespace dorrin
