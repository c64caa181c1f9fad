#pragma once
// The reservation page's address and its hand-over to the default browser.

#include <string>
#include <string_view>

namespace dorrin {

struct Context;

std::string reserveURL(std::string_view serviceBase, std::string_view productCode,
                       std::string_view quantity, std::string_view storeNumber,
                       std::string_view partNumber);
// The link of one watch, with the quantity selected at this moment.
std::string caleURL(const Context& ctx, std::string_view watchKey, std::string_view watchLabel);
// Starts the browser without waiting; on failure shows the notice with the link.
void openBrowser(Context& ctx, const std::string& link);

}  // namespace dorrin
