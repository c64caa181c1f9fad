// The monitor's answer for a set of watch keys from an availability document, keys and body
// both from the input: any bytes read, never crash, and the one pass over "stores" agrees on
// every key with a member-by-member walk of the key's path.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "in_stock_by_walk.h"
#include "monitor.h"
#include "watch_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const WatchInput input = splitWatchInput(data, size);
  const std::vector<bool> scan = dorrin::readInStock(input.body, input.keys);
  const std::vector<bool> walk = dorrin::testing::readInStockByWalk(input.body, input.keys);
  if (scan.size() != input.keys.size()) std::abort();
  if (scan != walk) {
    for (std::size_t i = 0; i < input.keys.size() && i < walk.size(); ++i) {
      if (scan[i] != walk[i]) {
        std::fprintf(stderr, "key \"%s\": one pass says %d, the walk %d\n",
                     std::string(input.keys[i]).c_str(), int(scan[i]), int(walk[i]));
      }
    }
    std::abort();
  }
  return 0;
}
