#pragma once
// The plain reading of an availability document that the monitor's one pass over "stores" must
// agree with: each watch key's path walked member by member, one step per "."-separated piece.

#include <span>
#include <string_view>
#include <vector>

#include "json_reader.h"

namespace dorrin::testing {

inline std::vector<bool> readInStockByWalk(std::string_view body,
                                           std::span<const std::string_view> watchKeys) {
  const json::Document doc(body);
  const json::Node stores = doc.root().member("stores");
  std::vector<bool> answers;
  for (std::string_view key : watchKeys) {
    const json::Node availability = stores.path(key).member("availability");
    answers.push_back(availability.isObject() && availability.member("contract").flag() &&
                      availability.member("unlocked").flag());
  }
  return answers;
}

}  // namespace dorrin::testing
