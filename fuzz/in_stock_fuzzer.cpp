// The monitor's answer for a set of watch keys from an availability document, keys and body
// both from the input: any bytes read, never crash, one answer per key.

#include <cstdlib>

#include "monitor.h"
#include "watch_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const WatchInput input = splitWatchInput(data, size);
  if (dorrin::readInStock(input.body, input.keys).size() != input.keys.size()) std::abort();
  return 0;
}
