#pragma once
// The fixed catalogue of watchable configurations and the service's product codes.

#include <array>
#include <string>
#include <string_view>

namespace dorrin {

inline constexpr std::size_t kModelOptionCount = 54;
extern const std::array<std::string_view, kModelOptionCount> modelOptions;

// The four model keys, in the order of the registration-code buttons.
inline constexpr std::array<std::string_view, 4> kModelKeys = {"iphone12mini", "iphone12",
                                                               "iphone12pro", "iphone12promax"};

// The service's product code of each model family.
struct ProductCode {
  std::string_view modelKey;
  std::string_view code;
};
inline constexpr std::array<ProductCode, 4> productCodes = {{
    {"iphone12mini", "H"},
    {"iphone12", "F"},
    {"iphone12pro", "A"},
    {"iphone12promax", "G"},
}};

// The product code of a model key; the empty text for anything else.
std::string productCode(std::string_view modelKey);
// The third piece from the end of `label` split at every single space.
std::string title2model(std::string_view label);

}  // namespace dorrin
