// The monitor's one-pass answer against a member-by-member walk of each key's path: any
// disagreement on any input is a fault.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "monitor.h"
#include "watch_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const WatchInput input = splitWatchInput(data, size);
  const std::vector<bool> scan = dorrin::readInStock(input.body, input.keys);
  const std::vector<bool> walk = dorrin::readInStockByWalk(input.body, input.keys);
  if (scan != walk) {
    for (std::size_t i = 0; i < input.keys.size() && i < scan.size() && i < walk.size(); ++i) {
      if (scan[i] != walk[i]) {
        std::fprintf(stderr, "key \"%s\": one pass says %d, the walk %d\n",
                     std::string(input.keys[i]).c_str(), int(scan[i]), int(walk[i]));
      }
    }
    std::abort();
  }
  return 0;
}
