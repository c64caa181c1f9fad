#include "context.h"

#include <cstdio>
#include <thread>

#include "parent_console.h"
#include "process_start.h"

namespace dorrin {

Runtime defaultRuntime(std::string serviceOrigin, FetchOptions fetchOptions) {
  Runtime rt;
  rt.serviceBase = serviceBaseOf(serviceOrigin);
  rt.fetch = [options = std::move(fetchOptions)](const std::string& address) {
    return fetchDocument(address, options);
  };
  rt.startBrowser = startBrowserProcess;
  rt.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  rt.now = localNow;
  rt.log = [](const std::string& line) {
    // One write per line so that lines of concurrent finder tasks do not interleave.
    std::string out = line + "\n";
    std::FILE* stream = logStream();
    std::fwrite(out.data(), 1, out.size(), stream);
    std::fflush(stream);
  };
  return rt;
}

}  // namespace dorrin
