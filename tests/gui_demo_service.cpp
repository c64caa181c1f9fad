// The local HTTPS test service for the demo variant of the program (dorrin_demo), whose origin
// and CA file are compiled in: the main listener on a fixed port, the certificates in a fixed
// directory. Serves a small store directory and availability documents with nothing in stock.
//
//   gui_demo_service PORT DIR
//
// Prints "ready ORIGIN" once listening and "stores served" once the program has fetched the
// store directory; runs until its standard input ends.

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "catalogue.h"
#include "context.h"
#include "test_server.h"

using dorrin::testing::Response;
using dorrin::testing::TestServer;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gui_demo_service PORT DIR\n");
    return 2;
  }
  dorrin::init();
  TestServer server(std::stoi(argv[1]), argv[2]);
  if (!server.ok()) return 1;
  const std::string base(dorrin::kServicePath);
  const std::string storesPath = base + "A/stores.json";
  server.setRoute(storesPath, Response::ok(R"({"stores": [
    {"storeNumber": "R388", "city": "北京", "storeName": "三里屯"},
    {"storeNumber": "R320", "city": "北京", "storeName": "王府井"},
    {"storeNumber": "R359", "city": "上海", "storeName": "南京东路"},
    {"storeNumber": "R409", "city": "深圳", "storeName": "深圳益田假日广场"},
    {"storeNumber": "R502", "city": "成都", "storeName": "成都太古里"}
  ]})"));
  for (auto key : dorrin::kModelKeys) {
    server.setRoute(base + dorrin::productCode(key) + "/availability.json",
                    Response::ok(R"({"stores": {"R388": {}}})"));
  }
  std::printf("ready %s\n", server.origin().c_str());
  std::fflush(stdout);

  bool served = false;
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, 100);
    if (ready > 0) {
      char buffer[256];
      if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
    if (!served && !server.requests(storesPath).empty()) {
      served = true;
      std::printf("stores served\n");
      std::fflush(stdout);
    }
  }
  return 0;
}
