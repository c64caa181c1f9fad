#pragma once
// The input of the monitor's fuzz targets: a first line of watch keys separated by "|", then the
// availability document's body. Seeds stay readable that way, and the fuzzer mutates the keys
// and the names in the body alike.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct WatchInput {
  std::string_view body;
  std::vector<std::string_view> keys;
};

inline WatchInput splitWatchInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  WatchInput out;
  std::string_view keys = input.substr(0, newline);
  out.body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  for (std::size_t start = 0;;) {
    const std::size_t bar = keys.find('|', start);
    out.keys.push_back(keys.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return out;
}
