// Saves a picture of the window during a watch against the simulated service, for the README:
// three watches are added and started, and the window is grabbed once a watch has matched.
//
//   gui_demo_watch_shot ORIGIN CA_FILE OUT.png

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "catalogue.h"
#include "list_label.h"
#include "main.h"
#include "reservation_service.h"

using namespace dorrin;

namespace {

void choose(QComboBox* box, int row) {
  box->setCurrentIndex(row);
  emit box->textActivated(box->currentText());
}

[[noreturn]] void finish(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: gui_demo_watch_shot ORIGIN CA_FILE OUT.png\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[3]);
  initHttp();
  FetchOptions options;
  options.caFile = argv[2];
  Runtime runtime = defaultRuntime(argv[1], options);
  runtime.startBrowser = [](const std::string&) { return true; };  // no browser for a picture

  StartupHooks hooks;
  hooks.shown = [out](MainWindow& window) {
    const std::pair<int, int> watches[] = {{1, 15}, {9, 30}, {0, 0}};
    for (auto [store, model] : watches) {
      choose(window.findChild<QComboBox*>("storeBox"), store);
      choose(window.findChild<QComboBox*>("modelBox"), model);
      window.findChild<QPushButton*>("addButton")->click();
    }
    choose(window.findChild<QComboBox*>("quantityBox"), 0);
    window.findChild<QPushButton*>("startButton")->click();

    auto* poll = new QTimer(&window);
    auto* waited = new int(0);
    QObject::connect(poll, &QTimer::timeout, [&window, out, waited] {
      if (++*waited > 600) finish(1);  // a minute without a match
      const bool matched =
          window.findChild<QLabel*>("noticeLabel")->text().startsWith(QStringLiteral("已匹配到"));
      if (!matched ||
          !window.findChild<ListLabel*>("listLabel")->text().contains(QStringLiteral("无货")))
        return;
      finish(window.grab().save(out, "PNG") ? 0 : 1);
    });
    poll->start(100);
  };
  runWith(argc, argv, std::move(runtime), std::move(hooks));
}
