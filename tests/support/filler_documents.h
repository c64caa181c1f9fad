#pragma once
// Documents of a size near the fetch's bound whose bulk is one filler member before "stores":
// the bodies that make a reader's cost show. Shared by the tests and the benchmark.

#include <cstddef>
#include <string>
#include <string_view>

namespace dorrin::testing {

enum class Filler {
  TinyValues,   // "x":[0,0,0,...]: two bytes per value
  Nested,       // "x":[[[...]]]: one level per two bytes
  EscapedText,  // "x":"\n\u00e9\"...": a string of escapes
};

const char* fillerName(Filler filler);

// {"x":<filler of about `bytes` bytes>,"stores":<stores>}
std::string withFiller(Filler filler, std::size_t bytes, std::string_view stores);

// The "stores" of an availability document with R320's MG803CH/A in stock, and of a store
// document with the one store R320.
inline constexpr std::string_view kInStockStores =
    R"({"R320":{"MG803CH/A":{"availability":{"contract":true,"unlocked":true}}}})";
inline constexpr std::string_view kOneStore =
    R"([{"storeNumber":"R320","city":"上海","storeName":"南京东路"}])";

}  // namespace dorrin::testing
