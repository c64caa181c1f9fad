// Bodies built to hurt a reader: nesting far beyond any sane depth must never overflow a stack.
// Every reader of the service's bytes takes such a body as unreadable, so everything in it reads
// as missing, also a match that stands before or beside the deep part.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue.h"
#include "code_page_finder.h"
#include "context.h"
#include "fakes.h"
#include "in_stock_by_walk.h"
#include "monitor.h"
#include "reservation_service.h"
#include "store_directory.h"
#include "watch_list.h"

namespace dorrin {
namespace {

using testing::FakeWorld;

constexpr std::size_t kDepth = 100000;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

const std::string kOpen = repeat("[", kDepth);
const std::string kDeep = kOpen + repeat("]", kDepth);

const std::string kStock =
    R"({"stores":{"R320":{"MG803CH/A":{"availability":{"contract":true,"unlocked":true}}}})";
const std::string kStores =
    R"({"stores":[{"storeNumber":"R320","city":"上海","storeName":"南京东路"}])";

struct Case {
  const char* name;
  std::string body;
};

// Each availability body holds an in-stock entry for R320.MG803CH/A where it can.
std::vector<Case> availabilityBodies() {
  return {
      {"open brackets only", kOpen},
      {"deep array only", kDeep},
      {"deep stores member", R"({"stores":)" + kOpen},
      {"deep member after the stock", kStock + R"(,"x":)" + kDeep + "}"},
      {"deep member before the stock", R"({"x":)" + kDeep + "," + kStock.substr(1) + "}"},
      {"deep inside the availability",
       R"({"stores":{"R320":{"MG803CH/A":{"availability":{"contract":true,"unlocked":true,"x":)" +
           kDeep + "}}}}}"},
      {"deep objects in a part", R"({"stores":{"R320":{"MG803CH/A":)" + repeat(R"({"a":)", kDepth)},
  };
}

std::vector<Case> storeBodies() {
  return {
      {"open brackets only", kOpen},
      {"deep array only", kDeep},
      {"deep stores member", R"({"stores":[)" + kOpen},
      {"deep member after the stores", kStores + R"(,"x":)" + kDeep + "}"},
      {"deep member before the stores", R"({"x":)" + kDeep + "," + kStores.substr(1) + "}"},
      {"deep inside a store", R"({"stores":[{"storeNumber":"R320","city":)" + kDeep + "}]}"},
  };
}

TEST(DeepNesting, StoreDocumentGivesNoOption) {
  ASSERT_EQ(storeOptions(kStores + "}").size(), 1u);  // the same document without the deep part
  for (const auto& c : storeBodies()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(storeOptions(c.body).empty());
  }
}

TEST(DeepNesting, BothReadingsOfTheMonitorFindNoStock) {
  const std::vector<std::string_view> keys = {"R320.MG803CH/A"};
  ASSERT_EQ(readInStock(kStock + "}", keys), std::vector<bool>{true});
  ASSERT_EQ(testing::readInStockByWalk(kStock + "}", keys), std::vector<bool>{true});
  for (const auto& c : availabilityBodies()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readInStock(c.body, keys), std::vector<bool>{false});
    EXPECT_EQ(testing::readInStockByWalk(c.body, keys), std::vector<bool>{false});
  }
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

class DeepAvailability : public ::testing::Test, protected testing::FakeApp {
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

TEST_F(DeepAvailability, MonitorReadsOutOfStock) {
  serve(kStock + "}");
  runPass(ctx);
  ASSERT_EQ(world.openedLinks().size(), 1u);  // the same document without the deep part

  for (const auto& c : availabilityBodies()) {
    SCOPED_TRACE(c.name);
    serve(c.body);
    runPass(ctx);
    EXPECT_EQ(world.openedLinks().size(), 1u);
    EXPECT_EQ(labels.last('l'), "2020-11-05 09:03:07 上海 南京东路 iphone12mini 64gb 白色无货\n");
  }
}

TEST_F(DeepAvailability, FinderFindsNoEntry) {
  serve(kStock + "}");
  registerCode(ctx, "iphone12mini");
  ASSERT_EQ(world.openedLinks().size(), 1u);

  for (const auto& c : availabilityBodies()) {
    SCOPED_TRACE(c.name);
    serve(c.body);
    labels.setNotice("before");
    registerCode(ctx, "iphone12mini");
    EXPECT_EQ(world.openedLinks().size(), 1u);
    // Nothing examined: not even the no-stock message.
    EXPECT_EQ(labels.last('n'), "");
  }
}

}  // namespace
}  // namespace dorrin
