#pragma once
// Opens the reservation page of any store that has any configuration of a family in stock.

#include <string>
#include <string_view>

namespace dorrin {

struct Context;

// The first entry of an availability document, in document order, whose "contract" and
// "unlocked" flags are both set.
struct FirstInStock {
  bool anyEntry = false;  // "stores" held at least one entry at all
  bool found = false;
  std::string storeNumber;
  std::string partNumber;
};
FirstInStock findFirstInStock(std::string_view body);

// The registration-code buttons' handler for the family `modelKey`.
void registerCode(Context& ctx, const std::string& modelKey);

}  // namespace dorrin
