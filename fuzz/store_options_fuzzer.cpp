// The store drop-down's options from a store document: any bytes read, never crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto options = dorrin::storeOptions(body);
  // Only an object has a "stores" member: anything else gives no option at all.
  std::size_t first = body.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && body.substr(first, 3) == "\xEF\xBB\xBF") {
    first = body.find_first_not_of(" \t\r\n", first + 3);  // a byte-order mark may lead
  }
  if (!options.empty() && (first == std::string_view::npos || body[first] != '{')) std::abort();
  for (const auto& option : options) {
    // Store number, "-", city, " ", store name: both separators are always there.
    if (option.find('-') == std::string::npos || option.find(' ') == std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
