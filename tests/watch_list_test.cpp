/*
 * Checks how a selected store and model become a watch, and how the watch list drives starting and
 * pausing. Fixture tests go through the free functions on a Context, then compare the table, the
 * listening flag and the label texts gathered by a recorder. Each of them begins with a fresh
 * Context and recorder, so no watch carries over. The remaining tests call text and table
 * functions directly, without a Context.
 */
#include "watch_list.h"

#include <gtest/gtest.h>

#include "context.h"
#include "fakes.h"
#include "monitor.h"

namespace dorrin {
namespace {

struct WatchListTest : ::testing::Test {
  // Declared before ctx, which keeps its address: members are destroyed in reverse order, so the
  // recorder outlives the Context.
  testing::RecordingLabels labels;
  Context ctx;
  WatchListTest() { ctx.labels = &labels; }
  // Overwrites both selections on each call, even with empty text, so nothing chosen by an earlier
  // add can complete a later one.
  void add(const std::string& store, const std::string& model) {
    ctx.selectedStore.set(store);
    ctx.selectedModel.set(model);
    addWatch(ctx);
  }
};

TEST(WatchKeyAndLabel, PiecesAtEveryDash) {
  struct Case {
    std::string store, model, key, label;
  };
  const std::string model = "iphone12 64gb 黑色-MGGM3CH/A";
  // The key joins the store's first piece and the model's second with a dot; the label joins the
  // store's second piece and the model's first with a blank. So "- " splits into "" and " ",
  // giving a key that starts with the dot and a label that starts with two blanks.
  for (const Case& c : std::vector<Case>{
           {"R388-北京 Apple 三里屯", model, "R388.MGGM3CH/A",
            "北京 Apple 三里屯 iphone12 64gb 黑色"},
           // A "-" in the store name ends the label's store part; the key is unaffected.
           {"R448-上海 Apple-环贸", model, "R448.MGGM3CH/A", "上海 Apple iphone12 64gb 黑色"},
           // A "-" in the store number cuts the key and shifts the label's store part.
           {"R3-88-北京 三里屯", model, "R3.MGGM3CH/A", "88 iphone12 64gb 黑色"},
           {"- ", model, ".MGGM3CH/A", "  iphone12 64gb 黑色"},
       }) {
    EXPECT_EQ(watchKey(c.store, c.model), c.key) << c.store;
    EXPECT_EQ(watchLabel(c.store, c.model), c.label) << c.store;
  }
}

TEST_F(WatchListTest, AddNeedsBothSelections) {
  add("", "");
  add("R388-北京 三里屯", "");
  add("", "iphone12 64gb 黑色-MGGM3CH/A");
  EXPECT_TRUE(ctx.watchList.empty());
  EXPECT_TRUE(labels.writes().empty()) << "no label may change";
}

TEST_F(WatchListTest, AddShowsEveryLabelAndKeepsKeysUnique) {
  add("R388-北京 三里屯", "iphone12 64gb 黑色-MGGM3CH/A");
  EXPECT_EQ(labels.last('l'), "北京 三里屯 iphone12 64gb 黑色");
  add("R389-上海 浦东", "iphone12 64gb 黑色-MGGM3CH/A");
  add("R388-北京 三里屯", "iphone12pro 128gb 金色-MGLC3CH/A");
  // Same pair again, even under another city text: the first label stays.
  add("R388-北京X 三里屯", "iphone12 64gb 黑色-MGGM3CH/A");

  auto table = ctx.watchList.snapshot();
  ASSERT_EQ(table->size(), 3u);
  EXPECT_TRUE(inArray(*table, "R388.MGGM3CH/A"));
  EXPECT_TRUE(inArray(*table, "R389.MGGM3CH/A"));
  EXPECT_TRUE(inArray(*table, "R388.MGLC3CH/A"));
  // Keys are compared with case: only the last letter differs from a stored key.
  EXPECT_FALSE(inArray(*table, "R388.MGGM3CH/a"));
  // Labels follow the order of adding, with a line break between them and none at the end.
  EXPECT_EQ(labels.last('l'),
            "北京 三里屯 iphone12 64gb 黑色\n上海 浦东 iphone12 64gb 黑色\n北京 三里屯 iphone12pro "
            "128gb 金色");
  EXPECT_EQ(labels.count('l'), 4u) << "the repeated Add shows the list again";
}

TEST_F(WatchListTest, ClearPublishesANewTableAndLeavesTheOldOneIntact) {
  add("R388-北京 三里屯", "iphone12 64gb 黑色-MGGM3CH/A");
  auto taken = ctx.watchList.snapshot();  // as a monitor pass would
  // Set directly, without startListening, so that no status or notice is written before the counts
  // below.
  ctx.listening = true;
  clearWatches(ctx);
  EXPECT_TRUE(ctx.watchList.empty());
  EXPECT_EQ(taken->size(), 1u) << "a pass under way keeps its table";
  EXPECT_EQ(labels.last('l', "x"), "");
  EXPECT_TRUE(ctx.listening) << "Clear does not touch the monitor";
  EXPECT_EQ(labels.count('s') + labels.count('n'), 0u);

  clearWatches(ctx);  // on an empty list
  EXPECT_EQ(labels.last('l', "x"), "");
}

TEST_F(WatchListTest, StartAndPause) {
  startListening(ctx);
  EXPECT_FALSE(ctx.listening);
  EXPECT_EQ(labels.last('n'), "请添加要监听的门店和型号");
  EXPECT_EQ(labels.count('s'), 0u);

  add("R388-北京 三里屯", "iphone12 64gb 黑色-MGGM3CH/A");
  startListening(ctx);
  startListening(ctx);
  EXPECT_TRUE(ctx.listening);
  EXPECT_EQ(labels.last('s'), "监听中");
  // The one notice is from the refused Start on the empty list.
  EXPECT_EQ(labels.count('n'), 1u) << "Start does not touch the notice";

  pauseListening(ctx);
  pauseListening(ctx);
  EXPECT_FALSE(ctx.listening);
  EXPECT_EQ(labels.last('s'), "暂停");

  // Listening is already off here, so the check below shows that Start did not turn it on.
  clearWatches(ctx);
  startListening(ctx);
  EXPECT_FALSE(ctx.listening) << "after Clear, Start refuses again";
}

TEST(GetValues, EmptyTable) { EXPECT_TRUE(getValues(WatchTable{}).empty()); }

}  // namespace
}  // namespace dorrin
