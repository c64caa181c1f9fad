/*
 * Checks the fixed table of model options and the two lookups that go with it: one from a model
 * name to its product code, one from a full label back to the model name. The table is checked at
 * chosen positions first, then row by row for shape, uniqueness and family sizes. The tests share
 * no state, so their order is free.
 */
#include "catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace dorrin {
namespace {

TEST(Catalogue, ModelOptionsFollowTheDropDownOrder) {
  // Fatal on a mismatch, because the fixed indices below, up to 42, rely on this size.
  ASSERT_EQ(modelOptions.size(), 54u);
  EXPECT_EQ(modelOptions.front(), "iphone12mini 64gb 黑色-MG7Y3CH/A");
  EXPECT_EQ(modelOptions.back(), "iphone12promax 512gb 海蓝色-MGCE3CH/A");
  // Colours keep the column order even where part numbers do not ascend.
  EXPECT_EQ(modelOptions[3], "iphone12mini 64gb 绿色-MG833CH/A");
  EXPECT_EQ(modelOptions[4], "iphone12mini 64gb 红色-MG813CH/A");
  // Rows 15, 30 and 42 each begin a family: 15 rows, then 15 more, then 12, leaving 12 to reach
  // 54.
  EXPECT_EQ(modelOptions[15], "iphone12 64gb 黑色-MGGM3CH/A");
  EXPECT_EQ(modelOptions[30], "iphone12pro 128gb 石墨色-MGL93CH/A");
  EXPECT_EQ(modelOptions[42], "iphone12promax 128gb 石墨色-MGC03CH/A");

  std::map<std::string, int> perFamily;
  std::set<std::string> parts;
  for (std::string_view option : modelOptions) {
    // Counting bytes works despite the Chinese colour names, since no byte of a multi-byte UTF-8
    // character equals an ASCII one.
    EXPECT_EQ(std::count(option.begin(), option.end(), '-'), 1) << option;
    EXPECT_EQ(std::count(option.begin(), option.end(), ' '), 2) << option;
    std::string part(option.substr(option.find('-') + 1));
    EXPECT_EQ(part.size(), 9u) << option;
    EXPECT_TRUE(part.ends_with("CH/A")) << option;
    parts.insert(part);
    ++perFamily[std::string(option.substr(0, option.find(' ')))];
  }
  EXPECT_EQ(parts.size(), 54u) << "part numbers must be unique";
  EXPECT_EQ(
      perFamily,
      (std::map<std::string, int>{
          {"iphone12mini", 15}, {"iphone12", 15}, {"iphone12pro", 12}, {"iphone12promax", 12}}));
}

TEST(Catalogue, ProductCodes) {
  EXPECT_EQ(productCode("iphone12mini"), "H");
  EXPECT_EQ(productCode("iphone12"), "F");
  EXPECT_EQ(productCode("iphone12pro"), "A");
  EXPECT_EQ(productCode("iphone12promax"), "G");
  // Matching is exact: a trailing space, other case or a code itself gives an empty result.
  for (std::string_view other : {"", "iphone12 ", "IPHONE12", "iphone13", "H"}) {
    EXPECT_EQ(productCode(other), "") << other;
  }
}

TEST(Catalogue, Title2ModelTakesTheThirdPieceFromTheEnd) {
  struct Case {
    std::string label, model;
  };
  for (const Case& c : std::vector<Case>{
           {"上海 浦东 Apple  香港广场 iphone12pro 256gb 银色", "iphone12pro"},
           {" iphone12mini 64gb 黑色", "iphone12mini"},  // empty store part
           {"iphone12 64gb 黑色", "iphone12"},           // exactly three pieces
           {"北京 三里屯 iphone12promax 512gb 海蓝色", "iphone12promax"},
           {"a  64gb 黑色", ""},  // two spaces in a row give an empty piece
           {"64gb 黑色", ""},     // fewer than three pieces
           {"", ""},
       }) {
    EXPECT_EQ(title2model(c.label), c.model) << c.label;
  }
}

}  // namespace
}  // namespace dorrin
