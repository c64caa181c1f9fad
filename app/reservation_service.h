#pragma once
// Fetching the reservation service's documents.

#include <chrono>
#include <string>
#include <vector>

namespace dorrin {

struct Context;

struct FetchResult {
  std::string body;
  // Empty on success; exactly one entry on failure.
  std::vector<std::string> errors;
};

struct FetchOptions {
  // An extra CA bundle trusted besides the system roots. Only tests and the offline demo
  // variant set it; the production build never does.
  std::string extraCaFile;
  // Bounds on one fetch, redirects included, so that a stalled server cannot hold the monitor
  // or start-up for good; an expired one is an ordinary failure. The documents are small, so
  // half a minute is ample on a slow line.
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds totalTimeout{30'000};
};

// Process-wide HTTP client set-up; call once on the main thread before any other thread starts.
void initHttp();

// One GET of `address` with a client of its own; never retried.
FetchResult fetchDocument(const std::string& address, const FetchOptions& options = {});

// Service base + product code + "/availability.json".
std::string availabilityAddress(std::string_view serviceBase, std::string_view productCode);

}  // namespace dorrin
