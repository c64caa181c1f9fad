#include "reservation_link.h"

#include <gtest/gtest.h>

#include "catalogue.h"
#include "context.h"
#include "fake_opener.h"
#include "fakes.h"
#include "process_start.h"

namespace dorrin {
namespace {

constexpr const char* kBase = "https://reserve.test/CN/zh_CN/reserve/";

struct LinkTest : ::testing::Test, testing::FakeApp {};

TEST(ReserveURL, PlainConcatenation) {
  EXPECT_EQ(reserveURL(kBase, "F", "2", "R388", "MGGM3CH/A"),
            "https://reserve.test/CN/zh_CN/reserve/F?quantity=2&anchor-store=R388&store=R388"
            "&partNumber=MGGM3CH/A&plan=unlocked");
  // Empty pieces leave their place empty; nothing is escaped.
  EXPECT_EQ(reserveURL("", "", "", "", ""),
            "?quantity=&anchor-store=&store=&partNumber=&plan=unlocked");
  EXPECT_EQ(reserveURL(kBase, "H", "1", "R 1&x", "a/b?c"),
            "https://reserve.test/CN/zh_CN/reserve/H?quantity=1&anchor-store=R 1&x&store=R 1&x"
            "&partNumber=a/b?c&plan=unlocked");
}

TEST_F(LinkTest, CaleURLPerFamilyAndQuantity) {
  struct Case {
    std::string key, label, quantity, link;
  };
  const std::string b = kBase;
  for (const Case& c : std::vector<Case>{
           {"R388.MG7Y3CH/A", "北京 三里屯 iphone12mini 64gb 黑色", "",
            b + "H?quantity=&anchor-store=R388&store=R388&partNumber=MG7Y3CH/A&plan=unlocked"},
           {"R388.MGGM3CH/A", "北京 三里屯 iphone12 64gb 黑色", "1",
            b + "F?quantity=1&anchor-store=R388&store=R388&partNumber=MGGM3CH/A&plan=unlocked"},
           {"R1.MGL93CH/A", " iphone12pro 128gb 石墨色", "2",
            b + "A?quantity=2&anchor-store=R1&store=R1&partNumber=MGL93CH/A&plan=unlocked"},
           {"R1.MGCE3CH/A", "a b c iphone12promax 512gb 海蓝色", "2",
            b + "G?quantity=2&anchor-store=R1&store=R1&partNumber=MGCE3CH/A&plan=unlocked"},
           // Only the first two pieces of a key with more dots count.
           {"R3.88.MGCE3CH/A", "x iphone12promax 512gb 海蓝色", "1",
            b + "G?quantity=1&anchor-store=R3&store=R3&partNumber=88&plan=unlocked"},
           // Not a model key: empty product code.
           {"R1.X", "x phone 1gb 黑色", "1",
            b + "?quantity=1&anchor-store=R1&store=R1&partNumber=X&plan=unlocked"},
       }) {
    ctx.selectedQuantity.set(c.quantity);  // read when the link is built
    EXPECT_EQ(caleURL(ctx, c.key, c.label), c.link) << c.key;
  }
}

TEST_F(LinkTest, OpenBrowserReportsOnlyAFailedStart) {
  openBrowser(ctx, "https://reserve.test/a");
  EXPECT_TRUE(labels.writes().empty());
  world.setBrowserStarts(false);
  openBrowser(ctx, "https://reserve.test/b");
  EXPECT_EQ(labels.last('n'), "打开网页失败，请自行手动操作\nhttps://reserve.test/b");
  EXPECT_EQ(world.openedLinks(),
            (std::vector<std::string>{"https://reserve.test/a", "https://reserve.test/b"}));
}

// The real browser start, with a fake opener first on the PATH.
struct OpenerTest : ::testing::Test {
  OpenerTest() {
    ctx.labels = &labels;
    ctx.runtime.startBrowser = startBrowserProcess;
  }
  testing::FakeOpener opener;
  testing::PathGuard path{opener.dir().string() + ":/usr/bin:/bin"};
  Context ctx = {};
  testing::RecordingLabels labels;
};

TEST_F(OpenerTest, HandsTheLinkAsOneArgumentWithoutAShell) {
  const std::string link =
      "https://reserve.test/F?quantity=1&store=R1 $(touch x);'\"&plan=unlocked";
  openBrowser(ctx, link);
  EXPECT_EQ(opener.waitForCalls(1), (std::vector<std::vector<std::string>>{{link}}));
  EXPECT_TRUE(labels.writes().empty()) << "a start that succeeds changes nothing";
}

// A link that cannot reach the opener whole is a failed start, never a shorter link: one holding
// a NUL, and one longer than the system takes as an argument.
TEST_F(OpenerTest, ALinkIsHandedOverWholeOrNotAtAll) {
  const std::string start = "https://reserve.test/F?quantity=1&anchor-store=R1";
  for (const std::string& link :
       {start + std::string(1, '\0') + "&store=R1&partNumber=MGGM3CH/A&plan=unlocked",
        start + std::string(200 * 1024, 'x')}) {
    labels.setNotice("before");
    openBrowser(ctx, link);
    EXPECT_EQ(labels.last('n'), "打开网页失败，请自行手动操作\n" + link);
  }
  // The opener is there and works: it saw this link alone.
  openBrowser(ctx, start);
  EXPECT_EQ(opener.waitForCalls(1), (std::vector<std::vector<std::string>>{{start}}));
}

TEST(OpenBrowserProcess, NoOpenerOnPathGivesTheFailureNotice) {
  testing::PathGuard path("/nonexistent-dir");
  Context ctx = {};
  testing::RecordingLabels labels;
  ctx.labels = &labels;
  ctx.runtime.startBrowser = startBrowserProcess;
  openBrowser(ctx, "https://reserve.test/x");
  EXPECT_EQ(labels.last('n'), "打开网页失败，请自行手动操作\nhttps://reserve.test/x");
}

}  // namespace
}  // namespace dorrin
