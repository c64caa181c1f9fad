// The program as window_watch measures it: the real start-up, window, monitor and fetches, with
// the service origin and the trusted roots given on the command line, since the local test
// service listens on a port of the system's choosing. The roots file is read once and cached,
// as the real build's system roots are. It then does what a user would: a moment after the
// window shows, it adds every model option at the first store and presses Start.
//
//   window_watch_program ORIGIN ROOTS_FILE LIMIT_SECONDS
//
// Prints "watching" once Start is pressed. Presses Exit when its standard input ends, so that
// it never outlives the benchmark. A match (stock must stay out) ends it with status 3, running
// past LIMIT_SECONDS with status 4.
//
// Buttons are pressed through click(), not Qt Test's mouse events: Qt Test would add a library
// to the process whose memory is measured.

#include <pthread.h>
#include <unistd.h>

#include <QComboBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue.h"
#include "main.h"
#include "memory_policy.h"
#include "monitor.h"
#include "reservation_service.h"

using namespace dorrin;

namespace {

[[noreturn]] void fail(int status, const char* why) {
  std::fprintf(stderr, "window_watch_program: %s\n", why);
  std::fflush(nullptr);
  std::_Exit(status);
}

// What the toolkit does when the user picks a row of a drop-down.
void choose(QComboBox* box, int row) {
  box->setCurrentIndex(row);
  emit box->textActivated(box->itemText(row));
}

void click(MainWindow& window, const char* name) {
  auto* button = window.findChild<QPushButton*>(QString::fromLatin1(name));
  if (button == nullptr) fail(2, "a button of the window is missing");
  button->click();
}

void addEveryModelAndStart(MainWindow& window) {
  auto* store = window.findChild<QComboBox*>(QStringLiteral("storeBox"));
  auto* model = window.findChild<QComboBox*>(QStringLiteral("modelBox"));
  auto* quantity = window.findChild<QComboBox*>(QStringLiteral("quantityBox"));
  if (store == nullptr || model == nullptr || quantity == nullptr || store->count() == 0 ||
      model->count() != static_cast<int>(modelOptions.size())) {
    fail(2, "the window's drop-downs are not as expected");
  }
  choose(store, 0);
  for (int row = 0; row < model->count(); ++row) {
    choose(model, row);
    click(window, "addButton");
  }
  choose(quantity, 0);
  click(window, "startButton");
  std::printf("watching\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: window_watch_program ORIGIN ROOTS_FILE LIMIT_SECONDS\n");
    return 2;
  }
  const int limitSeconds = std::atoi(argv[3]);
  if (limitSeconds <= 0) fail(2, "LIMIT_SECONDS must be a positive number");

  // The process-wide set-up of the program's start.
  setMemoryPolicy();
  initHttp();
  FetchOptions options;
  options.caFile = argv[2];
  Runtime runtime = defaultRuntime(argv[1], options);
  runtime.startBrowser = [](const std::string&) -> bool { fail(3, "a watch matched"); };

  StartupHooks hooks;
  // The real monitor, on a thread named so that the benchmark can tell it from the others.
  hooks.monitor = [](Context& ctx) {
    pthread_setname_np(pthread_self(), "monitor");
    listen(ctx);
  };
  hooks.shown = [limitSeconds](MainWindow& window) {
    QTimer::singleShot(1000, &window, [&window] { addEveryModelAndStart(window); });
    QTimer::singleShot(limitSeconds * 1000, &window, [] { fail(4, "ran past its time limit"); });
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &window);
    QObject::connect(input, &QSocketNotifier::activated, &window, [&window, input] {
      char buffer[256];
      if (read(STDIN_FILENO, buffer, sizeof buffer) > 0) return;
      input->setEnabled(false);
      click(window, "exitButton");
    });
  };

  // The toolkit sees no arguments of ours.
  int qtArgc = 1;
  runWith(qtArgc, argv, std::move(runtime), std::move(hooks));
}
