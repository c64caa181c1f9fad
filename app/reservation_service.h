#pragma once
// Fetching the reservation service's documents, and the service's addresses.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dorrin {

struct FetchResult {
  std::string body;
  // Empty on success; exactly one entry on failure.
  std::vector<std::string> errors;
};

struct FetchOptions {
  // The trusted roots, in place of the system's bundle; empty for the system's. Tests and the
  // offline demo build point it at a copy of the system's roots plus their own CA, so that they
  // take the program's own path.
  std::string caFile;
  // How long the trusted roots read are reused by later fetches before being read again, so that
  // roots changed on disk are seen; 0 reads them at every fetch.
  std::chrono::seconds rootsCacheTimeout{300};
  // Bounds on one fetch, redirects included, so that a stalled server cannot hold the monitor
  // or start-up for good; an expired one is an ordinary failure. The documents are small, so
  // half a minute is ample on a slow line.
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds totalTimeout{30'000};
  // A larger body ends the fetch, so that a server streaming without end cannot fill memory.
  std::size_t maxBodyMiB = DORRIN_MAX_BODY_MIB;
};

// Process-wide HTTP client set-up; call once on the main thread before any other thread starts.
void initHttp();

// One GET of `address` with a client of its own; never retried.
FetchResult fetchDocument(const std::string& address, const FetchOptions& options = {});

// The service's addresses. The service base is the service origin + kServicePath; the
// reservation links are built on it as well.
inline constexpr std::string_view kServicePath = "/CN/zh_CN/reserve/";
std::string serviceBaseOf(std::string_view serviceOrigin);
// The store document: service base + "A/stores.json".
std::string storeDocumentAddress(std::string_view serviceBase);
// An availability document: service base + product code + "/availability.json".
std::string availabilityAddress(std::string_view serviceBase, std::string_view productCode);

}  // namespace dorrin
