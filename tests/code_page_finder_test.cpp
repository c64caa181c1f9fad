/*
 * Runs registerCode against a fake world and checks its visible effects: the address fetched, the
 * link opened, the notice shown and the lines logged. A parameterised test feeds it one
 * availability document per case, from stock found late in the document to bodies that are not
 * JSON at all. It sets the quantity, the document and an old notice before the call, because the
 * fakes are read only afterwards. A separate test covers a browser that does not start.
 */
#include "code_page_finder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue.h"
#include "context.h"
#include "fakes.h"
#include "reservation_service.h"

namespace dorrin {
namespace {

using testing::FakeWorld;

// Expected only where some store holds a part entry and none has stock; an empty or malformed
// store list leaves the notice empty instead.
constexpr const char* kNoStock = "所有门店无货，无法前往注册码页面";

// Both flags are pasted in as raw JSON, so a case can pass a number or a quoted string: "1" and
// "\"t\"" give "contract":1,"unlocked":"t".
std::string entry(const char* part, const char* contract, const char* unlocked) {
  return std::string("\"") + part + R"(":{"availability":{"contract":)" + contract +
         R"(,"unlocked":)" + unlocked + "}}";
}

struct FinderCase {
  // Also becomes the test's name suffix, so it must be unique and hold only letters, digits or
  // underscores.
  const char* what;
  std::string body;  // served for the family; empty: the fetch fails
  std::string quantity;
  std::string opened;  // the one link expected, or "" for none
  std::string notice;  // noticeLabel at the end
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const FinderCase& c, std::ostream* os) { *os << c.what; }

class Finder : public ::testing::TestWithParam<FinderCase> {};

TEST_P(Finder, OpensTheFirstEntryWithStockOrSaysThereIsNone) {
  const FinderCase& c = GetParam();
  testing::FakeApp app;
  auto& [world, labels, ctx] = app;
  ctx.selectedQuantity.set(c.quantity);
  const std::string address = availabilityAddress(FakeWorld::kBase, productCode("iphone12pro"));
  // With no document set, the fetch of this address fails.
  if (!c.body.empty()) world.setDocument(address, {c.body, {}});
  // Becomes writes[0], so that the emptying by registerCode shows up as writes[1].
  labels.setNotice("earlier message");

  registerCode(ctx, "iphone12pro");

  // Exactly one fetch, also when it fails: there is no retry.
  EXPECT_EQ(world.fetched(), std::vector<std::string>{address});
  // Comparing whole vectors also proves that later entries with stock open no second page.
  EXPECT_EQ(world.openedLinks(), c.opened.empty()
                                     ? std::vector<std::string>{}
                                     : std::vector<std::string>{FakeWorld::kBase + c.opened});
  auto writes = labels.writes();
  // Stops the test here if there are fewer writes, since writes[1] is read next.
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[1].text, "");  // emptied first
  EXPECT_EQ(labels.last('n'), c.notice);
  // Only a failed fetch is logged; a body that cannot be used, such as the HTML page, leaves no
  // line.
  if (c.body.empty()) {
    EXPECT_EQ(world.logLines(), std::vector<std::string>{"2020/11/05 09:03:07 [" + c.notice + "]"});
  } else {
    EXPECT_TRUE(world.logLines().empty());
  }
}

// Holds quantity=2, so a case that expects this link must choose "2".
const std::string kStockLink =
    "A?quantity=2&anchor-store=R320&store=R320&partNumber=MGLA3CH/A&plan=unlocked";

// An entry counts as stock when both flags are truthy. In the first case R388 has one false flag
// in each entry, R1 is no object and R320's first entry has contract 0, so 1 with "t" wins and the
// true pair after it is not reached. 1e-400 counts as true although it would underflow to zero as
// a double.
INSTANTIATE_TEST_SUITE_P(
    Cases, Finder,
    ::testing::Values(
        FinderCase{"stockAfterSeveralWithout",
                   R"({"stores":{"R388":{)" + entry("MGL93CH/A", "true", "false") + "," +
                       entry("MGLA3CH/A", "false", "true") + R"(},"R1":"closed","R320":{)" +
                       entry("MGL93CH/A", "0", "1") + "," + entry("MGLA3CH/A", "1", "\"t\"") + "," +
                       entry("MGLC3CH/A", "true", "true") + "}}}",
                   "2", kStockLink, ""},
        FinderCase{"noQuantityChosen",
                   R"({"stores":{"R320":{)" + entry("MGLA3CH/A", "true", "true") + "}}}", "",
                   "A?quantity=&anchor-store=R320&store=R320&partNumber=MGLA3CH/A&plan=unlocked",
                   ""},
        FinderCase{"noneInStock",
                   R"({"stores":{"R388":{)" + entry("MGL93CH/A", "true", "false") + "," +
                       entry("MGLA3CH/A", "false", "true") + R"(},"R320":{"MGLC3CH/A":{}}}})",
                   "1", "", kNoStock},
        FinderCase{"partEntryNotAnObject", R"({"stores":{"R388":{"MGL93CH/A":true}}})", "1", "",
                   kNoStock},
        FinderCase{"hugeNumbersBesideAndInside",
                   R"({"updated":123456789012345678901234567890,"stores":{"R320":{"n":1e400,)" +
                       entry("MGLA3CH/A", "1e-400", "true") + "}}}",
                   "2", kStockLink, ""},
        // An invalid UTF-8 byte reads as U+FFFD and costs nothing else.
        FinderCase{"invalidByteInAKey",
                   "{\"stores\":{\"R\xff\":{\"x\":1},\"R320\":{" +
                       entry("MGLA3CH/A", "true", "true") + "}}}",
                   "2", kStockLink, ""},
        FinderCase{"storesEmpty", R"({"stores":{}})", "1", "", ""},
        FinderCase{"storeValuesNotObjects", R"({"stores":{"R388":[1],"R320":"x"}})", "1", "", ""},
        FinderCase{"storesNotAnObject", R"({"stores":[{"R388":{}}]})", "1", "", ""},
        FinderCase{"htmlPage", "<html>503 Service Unavailable</html>", "1", "", ""},
        FinderCase{"fetchFails", "", "1", "",
                   "Get https://reserve.test/CN/zh_CN/reserve/A/availability.json: connection "
                   "refused"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(FinderBrowser, AFailedBrowserStartLeavesItsMessage) {
  testing::FakeApp app;
  auto& [world, labels, ctx] = app;
  world.setBrowserStarts(false);
  // Both flags are set, so the finder gets as far as starting the browser.
  world.setDocument(availabilityAddress(FakeWorld::kBase, productCode("iphone12mini")),
                    {R"({"stores":{"R1":{)" + entry("MG7Y3CH/A", "1", "1") + "}}}", {}});
  registerCode(ctx, "iphone12mini");
  EXPECT_EQ(world.openedLinks().size(), 1u);
  // The notice carries the whole link, so the user can still open the page by hand.
  EXPECT_EQ(labels.last('n'), "打开网页失败，请自行手动操作\n" + world.openedLinks()[0]);
}

}  // namespace
}  // namespace dorrin
