#pragma once
// The service's store directory as the store drop-down's options.

#include <string>
#include <string_view>
#include <vector>

namespace dorrin {

struct Context;

// Store number + "-" + city + " " + store name for each element of "stores", in order.
std::vector<std::string> storeOptions(std::string_view body);
// Fetches the store document; on failure writes the log line and ends the process with status 1.
std::vector<std::string> stores(Context& ctx);

}  // namespace dorrin
