// The whole program against the local HTTPS test service, with a stand-in browser opener first
// on PATH, for a test that drives it from outside with the keyboard alone and reads it as a
// screen reader does (tests/support/check_keyboard_reader.py). Nothing is chosen or pressed
// here.
//
//   gui_keyboard_probe
//
// Prints "origin ORIGIN" once the window shows, and "opened ARGUMENTS..." (tab-separated) for
// each browser start. The store R388 has iphone12mini 64gb 黑色 (MG7Y3CH/A) in stock from the
// start, so that Start with that watch matches at the first pass. Ends at the end of its
// standard input, as Exit does.

#include <unistd.h>

#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue.h"
#include "fake_opener.h"
#include "main.h"
#include "reservation_service.h"
#include "test_server.h"

using namespace dorrin;
using dorrin::testing::Response;

namespace {

const char* const kStoresJson = R"({"stores": [
  {"storeNumber": "R388", "city": "北京", "storeName": "三里屯"},
  {"storeNumber": "R359", "city": "上海", "storeName": "南京东路"}]})";

// Every part of a family out of stock at both stores, but `inStock` ("store.part") when given.
std::string availability(std::string_view code, const std::string& inStock) {
  std::string doc = R"({"stores": {)";
  bool firstStore = true;
  for (const char* store : {"R388", "R359"}) {
    doc += std::string(firstStore ? "" : ",") + "\"" + store + "\": {";
    firstStore = false;
    bool firstPart = true;
    for (std::string_view option : modelOptions) {
      if (productCode(option.substr(0, option.find(' '))) != code) continue;
      const std::string part(option.substr(option.find('-') + 1));
      const char* flag = inStock == std::string(store) + "." + part ? "true" : "false";
      doc += std::string(firstPart ? "" : ",") + "\"" + part + R"(": {"availability": )" +
             R"({"contract": )" + flag + R"(, "unlocked": )" + flag + "}}";
      firstPart = false;
    }
    doc += "}";
  }
  return doc + "}}";
}

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "gui_keyboard_probe: %s\n", why);
  std::fflush(nullptr);
  std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  initHttp();
  // Never destroyed: the process ends without running destructors.
  auto* server = new testing::TestServer;
  if (!server->ok()) fail("the test service did not start");
  const std::string base = std::string(kServicePath);
  server->setRoute(base + "A/stores.json", Response::ok(kStoresJson));
  for (auto key : kModelKeys) {
    const std::string code = productCode(key);
    server->setRoute(base + code + "/availability.json",
                     Response::ok(availability(code, "R388.MG7Y3CH/A")));
  }
  auto* opener = new testing::FakeOpener;
  // Set before any task starts; every browser start looks the opener up here.
  new testing::PathGuard(opener->searchPath());

  StartupHooks hooks;
  hooks.shown = [server, opener](MainWindow& window) {
    // No window manager hands out the focus here: the window takes it, as it would on a click.
    window.activateWindow();
    std::printf("origin %s\n", server->origin().c_str());
    std::fflush(stdout);
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [opener, seen = std::size_t(0)]() mutable {
      const auto calls = opener->calls();
      for (; seen < calls.size(); ++seen) {
        std::string line = "opened";
        for (const std::string& argument : calls[seen]) line += "\t" + argument;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
      }
    });
    poll->start(50);
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &window);
    QObject::connect(input, &QSocketNotifier::activated, &window, [&window, input] {
      char buffer[256];
      if (read(STDIN_FILENO, buffer, sizeof buffer) > 0) return;
      input->setEnabled(false);
      window.findChild<QPushButton*>(QStringLiteral("exitButton"))->click();
    });
  };

  int qtArgc = 1;
  runWith(qtArgc, argv, defaultRuntime(server->origin(), server->fetchOptions()), hooks);
}
