#pragma once
// Availability documents of the shape the reservation service serves, for tests that change
// stock as they run.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dorrin::testing {

// The part numbers of one model family, in catalogue order.
std::vector<std::string> familyParts(std::string_view modelKey);

// {"stores": {store: {part: {"availability": {"contract": f, "unlocked": f}}}}} with every store
// of `storeNumbers` and every part of the family; f is true where `inStock(store, part)` holds.
std::string availabilityDocument(
    std::string_view modelKey, const std::vector<std::string>& storeNumbers,
    const std::function<bool(const std::string& store, const std::string& part)>& inStock);

}  // namespace dorrin::testing
