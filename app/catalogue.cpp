/*
 * Holds the fixed option texts and two lookups that share no state. One scans the productCodes
 * table for a model key; the other cuts the third-last piece, such as a model key, out of a label.
 * Both return strings of their own and yield the empty text when they find nothing.
 */
#include "catalogue.h"

namespace dorrin {

// Families in drop-down order; within a family by capacity, then by colour column.
const std::array<std::string_view, kModelOptionCount> modelOptions = {
    "iphone12mini 64gb 黑色-MG7Y3CH/A",      "iphone12mini 64gb 白色-MG803CH/A",
    "iphone12mini 64gb 蓝色-MG823CH/A",      "iphone12mini 64gb 绿色-MG833CH/A",
    "iphone12mini 64gb 红色-MG813CH/A",      "iphone12mini 128gb 黑色-MG843CH/A",
    "iphone12mini 128gb 白色-MG853CH/A",     "iphone12mini 128gb 蓝色-MG873CH/A",
    "iphone12mini 128gb 绿色-MG883CH/A",     "iphone12mini 128gb 红色-MG863CH/A",
    "iphone12mini 256gb 黑色-MG893CH/A",     "iphone12mini 256gb 白色-MG8A3CH/A",
    "iphone12mini 256gb 蓝色-MG8D3CH/A",     "iphone12mini 256gb 绿色-MG8E3CH/A",
    "iphone12mini 256gb 红色-MG8C3CH/A",     "iphone12 64gb 黑色-MGGM3CH/A",
    "iphone12 64gb 白色-MGGN3CH/A",          "iphone12 64gb 蓝色-MGGQ3CH/A",
    "iphone12 64gb 绿色-MGGT3CH/A",          "iphone12 64gb 红色-MGGP3CH/A",
    "iphone12 128gb 黑色-MGGU3CH/A",         "iphone12 128gb 白色-MGGV3CH/A",
    "iphone12 128gb 蓝色-MGGX3CH/A",         "iphone12 128gb 绿色-MGGY3CH/A",
    "iphone12 128gb 红色-MGGW3CH/A",         "iphone12 256gb 黑色-MGH13CH/A",
    "iphone12 256gb 白色-MGH23CH/A",         "iphone12 256gb 蓝色-MGH43CH/A",
    "iphone12 256gb 绿色-MGH53CH/A",         "iphone12 256gb 红色-MGH33CH/A",
    "iphone12pro 128gb 石墨色-MGL93CH/A",    "iphone12pro 128gb 银色-MGLA3CH/A",
    "iphone12pro 128gb 金色-MGLC3CH/A",      "iphone12pro 128gb 海蓝色-MGLD3CH/A",
    "iphone12pro 256gb 石墨色-MGLE3CH/A",    "iphone12pro 256gb 银色-MGLF3CH/A",
    "iphone12pro 256gb 金色-MGLG3CH/A",      "iphone12pro 256gb 海蓝色-MGLH3CH/A",
    "iphone12pro 512gb 石墨色-MGLJ3CH/A",    "iphone12pro 512gb 银色-MGLK3CH/A",
    "iphone12pro 512gb 金色-MGLL3CH/A",      "iphone12pro 512gb 海蓝色-MGLM3CH/A",
    "iphone12promax 128gb 石墨色-MGC03CH/A", "iphone12promax 128gb 银色-MGC13CH/A",
    "iphone12promax 128gb 金色-MGC23CH/A",   "iphone12promax 128gb 海蓝色-MGC33CH/A",
    "iphone12promax 256gb 石墨色-MGC43CH/A", "iphone12promax 256gb 银色-MGC53CH/A",
    "iphone12promax 256gb 金色-MGC63CH/A",   "iphone12promax 256gb 海蓝色-MGC73CH/A",
    "iphone12promax 512gb 石墨色-MGC93CH/A", "iphone12promax 512gb 银色-MGCA3CH/A",
    "iphone12promax 512gb 金色-MGCC3CH/A",   "iphone12promax 512gb 海蓝色-MGCE3CH/A",
};

std::string productCode(std::string_view modelKey) {
  for (const ProductCode& entry : productCodes) {
    // The whole key must match: "iphone12" is also the start of the other three keys, so a prefix
    // test could pick the wrong code.
    if (entry.modelKey == modelKey) return std::string(entry.code);
  }
  return {};
}

// For "Shop iphone12 64gb red" the spaces found are at 18, 13 and 4, so the piece runs from 5 for
// 8 characters: "iphone12".
std::string title2model(std::string_view label) {
  // Counted from the right, so that spaces in the store part in front do not matter.
  constexpr auto npos = std::string_view::npos;
  std::size_t last = label.rfind(' ');
  // With last at 0, last - 1 would wrap round and the next search would find the same space again.
  if (last == npos || last == 0) return {};  // fewer than three pieces
  std::size_t end = label.rfind(' ', last - 1);
  if (end == npos) return {};
  // A space at 0 means an empty third piece; searching from end - 1 would wrap to the label's end.
  std::size_t before = end == 0 ? npos : label.rfind(' ', end - 1);
  std::size_t start = before == npos ? 0 : before + 1;
  return std::string(label.substr(start, end - start));
}

}  // namespace dorrin
