#pragma once
// Opens the reservation page of any store that has any configuration of a family in stock.

#include <string>

namespace dorrin {

struct Context;

void registerCode(Context& ctx, const std::string& modelKey);

}  // namespace dorrin
