#pragma once
// Readable names for the cases of parameterized tests: the test lists show these instead of
// the raw bytes of a case.

#include <cstddef>
#include <string>
#include <string_view>

namespace dorrin::testing {

// "<index>_<letters and digits of `text`>", at most about 40 characters.
inline std::string caseName(std::size_t index, std::string_view text) {
  std::string name = std::to_string(index);
  bool gap = true;
  for (char c : text) {
    if (name.size() >= 40) break;
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (word) {
      if (gap) name += '_';
      name += c;
    }
    gap = !word;
  }
  return name;
}

// A name generator for INSTANTIATE_TEST_SUITE_P over cases with a `what` text.
struct NameFromWhat {
  template <class Info>
  std::string operator()(const Info& info) const {
    return caseName(info.index, info.param.what);
  }
};

}  // namespace dorrin::testing
