#pragma once
// Fetching the reservation service's documents.

#include <chrono>
#include <cstddef>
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
  // The trusted roots, in place of the system's bundle; empty for the system's. Tests point it
  // at a copy of the system's roots plus their own CA, so that they take the program's own path.
  std::string caFile;
  // An extra CA bundle trusted besides the system roots. Only some tests and the offline demo
  // variant set it; the production build never does. The system roots and it are then written as
  // one CA file beside it (its name with ".with-system-roots" added), so its directory must be
  // writable.
  std::string extraCaFile;
  // How long a thread reuses the trusted roots it has read before reading them again, so that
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

// Frees what fetches on the calling thread keep for the next one (the trusted roots read), for a
// thread that is done fetching. A later fetch on it reads them again.
void releaseThreadHttpState();

// As releaseThreadHttpState, but the roots read go to the next thread that fetches without any
// of its own, which then does not read them again (within the same time-out as before). Only one
// thread's roots wait so: a thread that finds some waiting frees its own.
void handOverThreadHttpState();

// Service base + product code + "/availability.json".
std::string availabilityAddress(std::string_view serviceBase, std::string_view productCode);

}  // namespace dorrin
