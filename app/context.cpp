#include "context.h"

#include <cstdio>
#include <thread>

#include "process_start.h"

namespace dorrin {

Runtime defaultRuntime(std::string serviceOrigin, FetchOptions fetchOptions, std::FILE* logTo) {
  Runtime rt;
  rt.serviceBase = serviceBaseOf(serviceOrigin);
  rt.fetch = [options = std::move(fetchOptions)](const std::string& address) {
    return fetchDocument(address, options);
  };
  rt.startBrowser = startBrowserProcess;
  rt.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  rt.now = localNow;
  rt.log = [logTo](const std::string& line) {
    // One write per line so that lines of concurrent finder tasks do not interleave.
    std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), logTo);
    std::fflush(logTo);
  };
  return rt;
}

}  // namespace dorrin
