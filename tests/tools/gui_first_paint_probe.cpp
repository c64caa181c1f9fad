// Start-up to the window's first paint: the real start-up (application, theme, window, the
// store fetch from the local HTTPS test service, show) timed from the call that starts it to the
// end of the first paint of the main window. Prints the milliseconds and quits.
//
//   gui_first_paint_probe

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "main.h"
#include "reservation_service.h"
#include "test_server.h"

using namespace dorrin;
using Clock = std::chrono::steady_clock;

namespace {

Clock::time_point started;

// Reports once the window's first paint event has been handled.
class FirstPaint : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      // After the paint itself, which the filter runs before.
      QTimer::singleShot(0, [] {
        const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        std::printf("first paint %.1f ms\n", ms);
        std::fflush(nullptr);
        std::_Exit(0);
      });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

}  // namespace

int main(int, char** argv) {
  initHttp();
  auto* server = new testing::TestServer;
  if (!server->ok()) return 3;
  server->setRoute(std::string(kServicePath) + "A/stores.json",
                   testing::Response::ok(R"({"stores": [
    {"storeNumber": "R388", "city": "北京", "storeName": "三里屯"},
    {"storeNumber": "R359", "city": "上海", "storeName": "南京东路"}]})"));
  StartupHooks hooks;
  hooks.shown = [](MainWindow& window) { window.installEventFilter(new FirstPaint(&window)); };
  int qtArgc = 1;
  started = Clock::now();
  runWith(qtArgc, argv, defaultRuntime(server->origin(), server->fetchOptions()), hooks);
}
