// Bodies built to hurt a reader: nesting far deeper than any real document, and documents near
// the fetch's bound whose bulk is a filler before "stores". A valid one reads at any depth and
// size, so the stock and the stores beside the filler are found; one that is not JSON reads as
// missing, also a match that stands before the fault. No stack may overflow.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue.h"
#include "code_page_finder.h"
#include "context.h"
#include "fakes.h"
#include "filler_documents.h"
#include "in_stock_by_walk.h"
#include "monitor.h"
#include "reservation_service.h"
#include "store_directory.h"
#include "watch_list.h"

namespace dorrin {
namespace {

using testing::FakeWorld;

using testing::Filler;
using testing::withFiller;

constexpr std::size_t kDepth = 1'000'000;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

const std::string kOpen = repeat("[", kDepth);
const std::string kDeep = kOpen + repeat("]", kDepth);
const std::string kDeepObjects = repeat(R"({"a":)", kDepth) + "{}" + repeat("}", kDepth);

const std::string kStock = R"({"stores":)" + std::string(testing::kInStockStores);
const std::string kStores = R"({"stores":)" + std::string(testing::kOneStore);
const std::string kStoreOption = "R320-上海 南京东路";

// The fillers at sizes that the sanitizers' builds read in moments; the benchmark
// (bench/document_bench) reads them at the full size.
std::string withFillers(std::string_view stores, Filler filler) {
  switch (filler) {
    case Filler::TinyValues:
      return withFiller(filler, std::size_t{8} << 20, stores);
    case Filler::Nested:
      return withFiller(filler, 2 * kDepth, stores);
    case Filler::EscapedText:
      break;
  }
  return withFiller(filler, std::size_t{2} << 20, stores);
}

struct AvailabilityCase {
  const char* name;
  std::string body;
  bool inStock;  // of R320.MG803CH/A
};

std::vector<AvailabilityCase> availabilityBodies() {
  return {
      {"open brackets only", kOpen, false},
      {"deep array only", kDeep, false},
      {"deep stores member cut off", R"({"stores":)" + kOpen, false},
      {"deep stores member", R"({"stores":)" + kDeep + "}", false},
      {"deep member after the stock", kStock + R"(,"x":)" + kDeep + "}", true},
      {"deep member before the stock", R"({"x":)" + kDeep + "," + kStock.substr(1) + "}", true},
      {"deep member after the stock, cut off", kStock + R"(,"x":)" + kOpen + "}", false},
      {"deep inside the availability",
       R"({"stores":{"R320":{"MG803CH/A":{"availability":{"x":)" + kDeepObjects +
           R"(,"contract":true,"unlocked":true}}}}})",
       true},
      {"deep objects in a part cut off",
       R"({"stores":{"R320":{"MG803CH/A":)" + repeat(R"({"a":)", kDepth), false},
      {"tiny values before the stock", withFillers(testing::kInStockStores, Filler::TinyValues),
       true},
      {"nesting before the stock", withFillers(testing::kInStockStores, Filler::Nested), true},
      {"escaped text before the stock", withFillers(testing::kInStockStores, Filler::EscapedText),
       true},
  };
}

struct StoreCase {
  const char* name;
  std::string body;
  std::vector<std::string> options;
};

std::vector<StoreCase> storeBodies() {
  return {
      {"open brackets only", kOpen, {}},
      {"deep array only", kDeep, {}},
      {"deep stores member cut off", R"({"stores":[)" + kOpen, {}},
      {"deep member after the stores", kStores + R"(,"x":)" + kDeep + "}", {kStoreOption}},
      {"deep member before the stores",
       R"({"x":)" + kDeep + "," + kStores.substr(1) + "}",
       {kStoreOption}},
      {"deep inside a store",
       R"({"stores":[{"storeNumber":"R320","city":)" + kDeep + R"(,"storeName":"x"},"y"]})",
       {"R320-" + kDeep + " x", "- "}},
      {"tiny values before the stores",
       withFillers(testing::kOneStore, Filler::TinyValues),
       {kStoreOption}},
      {"nesting before the stores",
       withFillers(testing::kOneStore, Filler::Nested),
       {kStoreOption}},
      {"escaped text before the stores",
       withFillers(testing::kOneStore, Filler::EscapedText),
       {kStoreOption}},
  };
}

TEST(HostileBodies, StoreDocumentGivesItsOptions) {
  for (const auto& c : storeBodies()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(storeOptions(c.body), c.options);
  }
}

TEST(HostileBodies, BothReadingsOfTheMonitorFindTheStock) {
  const std::vector<std::string_view> keys = {"R320.MG803CH/A"};
  for (const auto& c : availabilityBodies()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readInStock(c.body, keys), std::vector<bool>{c.inStock});
    EXPECT_EQ(testing::readInStockByWalk(c.body, keys), std::vector<bool>{c.inStock});
  }
}

// The escaped filler reads as the text it stands for.
TEST(HostileBodies, EscapedFillerReadsAsItsText) {
  const json::Document doc(withFiller(Filler::EscapedText, 100, "null"));
  const std::string text = doc.root().member("x").text();
  const std::string piece = "\n\xc3\xa9\"\\/\xf0\x9f\x98\x80";
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.size() % piece.size(), 0u);
  EXPECT_EQ(text, repeat(piece, text.size() / piece.size()));
}

// Found by fuzzing: a store document that is not valid JSON (a stray ":" after a value, made up
// for by an extra closing bracket), with the value of "city" an object whose text runs to the
// end of the body inside a string; reading it as text ran past the body. It gives no options.
TEST(FuzzFindings, StoreDocumentEndingInsideAString) {
  std::ifstream in(
      std::string(DORRIN_TEST_SUPPORT_DIR) + "/../fixtures/store_options_unterminated_string.json",
      std::ios::binary);
  ASSERT_TRUE(in);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(body.size(), 6146u);
  EXPECT_EQ(storeOptions(body), std::vector<std::string>{});
}

class HostileAvailability : public ::testing::Test, protected testing::FakeApp {
 protected:
  void SetUp() override {
    ctx.selectedQuantity.set("1");
    ctx.selectedStore.set("R320-上海 南京东路");
    ctx.selectedModel.set("iphone12mini 64gb 白色-MG803CH/A");
    addWatch(ctx);
  }
  void serve(const std::string& body) {
    world.setDocument(availabilityAddress(FakeWorld::kBase, productCode("iphone12mini")),
                      {body, {}});
  }
};

TEST_F(HostileAvailability, MonitorMatchesWhereTheStockIsRead) {
  std::size_t opened = 0;
  for (const auto& c : availabilityBodies()) {
    SCOPED_TRACE(c.name);
    serve(c.body);
    labels.setList("before");
    runPass(ctx);
    if (c.inStock) ++opened;
    EXPECT_EQ(world.openedLinks().size(), opened);
    EXPECT_EQ(labels.last('l'),
              c.inStock ? "" : "2020-11-05 09:03:07 上海 南京东路 iphone12mini 64gb 白色无货\n");
  }
}

TEST_F(HostileAvailability, FinderOpensWhereTheStockIsRead) {
  std::size_t opened = 0;
  for (const auto& c : availabilityBodies()) {
    SCOPED_TRACE(c.name);
    serve(c.body);
    labels.setNotice("before");
    registerCode(ctx, "iphone12mini");
    if (c.inStock) ++opened;
    EXPECT_EQ(world.openedLinks().size(), opened);
    // Otherwise nothing examined: not even the no-stock message.
    if (!c.inStock) {
      EXPECT_EQ(labels.last('n'), "");
    }
  }
}

}  // namespace
}  // namespace dorrin
