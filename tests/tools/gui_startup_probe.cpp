// The whole start-up against the local HTTPS test service, with real fetches, the real monitor
// and real finder tasks. Only the origin differs from the program: the test service listens on
// a port of the system's choosing, which no build setting can know in advance.
//
//   gui_startup_probe exit|close   quits by Exit or by closing the window while requests of the
//                                  monitor, a finder task and another task are in flight
//   gui_startup_probe fatal        starts on a platform that Qt does not have, with a log that
//                                  writes "log: " and the line to standard output

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "catalogue.h"
#include "main.h"
#include "reservation_service.h"
#include "test_server.h"

using namespace dorrin;
using dorrin::testing::Response;
using dorrin::testing::TestServer;

namespace {

const char* const kStoresJson = R"({"stores": [
  {"storeNumber": "R388", "city": "北京", "storeName": "三里屯"},
  {"storeNumber": "R320", "city": "北京", "storeName": "王府井"},
  {"storeNumber": "R359", "city": "上海", "storeName": "南京东路"},
  {"storeNumber": "R409", "city": "深圳", "storeName": "深圳益田假日广场"},
  {"storeNumber": "R502", "city": "成都", "storeName": "成都太古里"}
]})";

std::string availabilityPath(std::string_view modelKey) {
  return std::string(kServicePath) + productCode(modelKey) + "/availability.json";
}

void choose(QComboBox* box, int row) {
  // What a choice in the open list does: show the option and run the handler.
  box->setCurrentIndex(row);
  emit box->textActivated(box->currentText());
}

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "gui_startup_probe: %s\n", why);
  std::fflush(nullptr);
  std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "exit" && mode != "close" && mode != "fatal") {
    std::fprintf(stderr, "usage: gui_startup_probe exit|close|fatal\n");
    return 2;
  }
  if (mode == "fatal") {
    // Qt's fatal message must reach the runtime's log, whatever that log is.
    Runtime runtime = defaultRuntime("https://127.0.0.1:1");
    runtime.log = [](const std::string& line) {
      std::printf("log: %s\n", line.c_str());
      std::fflush(stdout);
    };
    qputenv("QT_QPA_PLATFORM", "no-such-platform");
    int qtArgc = 1;
    runWith(qtArgc, argv, std::move(runtime));
  }

  initHttp();
  // Never destroyed: the process ends without running destructors, and the server's process
  // ends when its input closes with ours.
  auto* server = new TestServer;
  if (!server->ok()) fail("the test service did not start");
  server->setRoute(std::string(kServicePath) + "A/stores.json", Response::ok(kStoresJson));
  Response stalled = Response::ok(R"({"stores": {}})");
  stalled.delayMs = 120'000;
  for (auto key : kModelKeys) server->setRoute(availabilityPath(key), stalled);
  server->setRoute("/stalled", stalled);

  StartupHooks hooks;
  hooks.shown = [server, mode](MainWindow& window) {
    Context& ctx = window.context();
    choose(window.findChild<QComboBox*>("storeBox"), 0);
    choose(window.findChild<QComboBox*>("modelBox"), 0);
    window.findChild<QPushButton*>("addButton")->click();
    choose(window.findChild<QComboBox*>("storeBox"), 2);
    choose(window.findChild<QComboBox*>("modelBox"), 20);
    window.findChild<QPushButton*>("addButton")->click();
    choose(window.findChild<QComboBox*>("quantityBox"), 1);

    // Requests in flight at the moment of quitting: the monitor's, a finder task's and one of a
    // task of our own.
    window.findChild<QPushButton*>("startButton")->click();
    window.findChild<QPushButton*>("codeButton_iphone12")->click();
    std::thread([&ctx, origin = server->origin()] {
      ctx.runtime.fetch(origin + "/stalled");
    }).detach();
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, server, mode, poll] {
      const bool monitor = !server->requests(availabilityPath("iphone12mini")).empty();
      const bool finder = !server->requests(availabilityPath("iphone12")).empty();
      const bool other = !server->requests("/stalled").empty();
      if (!(monitor && finder && other)) return;
      poll->stop();
      std::printf("quitting with requests in flight\n");
      std::fflush(stdout);
      std::filesystem::remove_all(server->workDir());
      if (mode == "exit") {
        window.findChild<QPushButton*>("exitButton")->click();
      } else {
        window.close();
      }
    });
    poll->start(20);
    QTimer::singleShot(20'000, &window, [] { fail("the requests never reached the service"); });
  };

  int qtArgc = 1;
  runWith(qtArgc, argv, defaultRuntime(server->origin(), server->fetchOptions()), hooks);
}
