#pragma once
// Availability documents of the shape the reservation service serves, for tests that change
// stock as they run.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "context.h"

namespace dorrin::testing {

// The part numbers of one model family, in catalogue order.
std::vector<std::string> familyParts(std::string_view modelKey);

// {"stores": {store: {part: {"availability": {"contract": f, "unlocked": f}}}}} with every store
// of `storeNumbers` and every part of the family; f is true where `inStock(store, part)` holds.
std::string availabilityDocument(
    std::string_view modelKey, const std::vector<std::string>& storeNumbers,
    const std::function<bool(const std::string& store, const std::string& part)>& inStock);

class TestServer;

// Where the service serves the availability document of a family.
std::string availabilityPath(std::string_view modelKey);

// The stress tests' availability documents: the stores R388, R320 and R409 with every part of
// the family; when `inStock`, every third part of the second store is available.
inline const std::vector<std::string> kStressStoreNumbers = {"R388", "R320", "R409"};
std::string stressFamilyDocument(std::string_view modelKey, bool inStock);
// The stress tests' service as they begin: iphone12 and iphone12pro in stock, iphone12mini
// not, and iphone12promax failing with status 503.
void serveStressFamilies(TestServer& server);

// The stress tests' browser starts, recorded from any thread; every fifth start fails.
class StressOpener {
 public:
  bool start(const std::string& link);
  // A copy of the links so far, in order.
  std::vector<std::string> links() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> links_;
};
// The stress tests' runtime: real fetches from `server` (at most 20 s each, under load) and
// browser starts recorded by `opener`.
Runtime stressRuntime(const TestServer& server, StressOpener& opener);

}  // namespace dorrin::testing
