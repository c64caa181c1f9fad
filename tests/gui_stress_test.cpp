// The real window under load: its labels receive texts from the monitor task and from finder
// tasks through the toolkit's queued hand-over while the user keeps clicking, against the local
// HTTPS test service. Built with -DDORRIN_SANITIZE=thread it must run without a single report.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "catalogue.h"
#include "code_page_finder.h"
#include "documents.h"
#include "list_label.h"
#include "main.h"
#include "monitor.h"
#include "qt_task_tsan_suppressions.h"
#include "store_directory.h"
#include "test_server.h"
#include "theme.h"
#include "watch_list.h"

using namespace dorrin;
using dorrin::testing::Response;

namespace {

const char* const kStoreDocument = R"({"stores": [
  {"storeNumber": "R388", "city": "北京", "storeName": "三里屯"},
  {"storeNumber": "R320", "city": "上海", "storeName": "南京东路"},
  {"storeNumber": "R409", "city": "深圳", "storeName": "益田假日广场"}]})";
constexpr LocalTime kNow{2020, 11, 5, 9, 3, 7};

using testing::availabilityPath;
using testing::stressFamilyDocument;

// What the toolkit does when the user picks a row of a drop-down.
void choose(QComboBox* box, int row) {
  box->setCurrentIndex(row);
  emit box->textActivated(box->itemText(row));
}

// A list text is whole: the monitor's report (every line out of stock, each ending with a line
// break) or the window's list of watch labels (no such line), never a mixture of the two.
bool wholeList(const QString& text) {
  if (text.isEmpty()) return true;
  const bool report = text.endsWith('\n');
  QStringList lines = text.split('\n');
  if (report) lines.removeLast();
  return std::all_of(lines.begin(), lines.end(),
                     [report](const QString& line) { return line.endsWith("无货") == report; });
}

}  // namespace

class StressTest : public QObject {
  Q_OBJECT

 private slots:
  void windowLabelsTakeTextsFromEveryTask() {
    testing::TestServer server;
    QVERIFY(server.ok());
    server.setRoute(std::string(kServicePath) + "A/stores.json", Response::ok(kStoreDocument));
    testing::serveStressFamilies(server);

    Context ctx;
    testing::StressOpener opener;
    ctx.runtime = testing::stressRuntime(server, opener);
    // Short cycles instead of a second's sleep; a pause, not a spin, so the window keeps a core.
    ctx.runtime.sleep = [](std::chrono::milliseconds) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ctx.runtime.now = [] { return kNow; };
    ctx.runtime.log = [](const std::string&) {};

    std::atomic<int> findersDone{0};
    MainWindow window(ctx, [&findersDone](Context& c, const std::string& modelKey) {
      registerCode(c, modelKey);
      ++findersDone;
    });
    window.buildControls(stores(ctx));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* storeBox = window.findChild<QComboBox*>("storeBox");
    auto* modelBox = window.findChild<QComboBox*>("modelBox");
    auto* quantityBox = window.findChild<QComboBox*>("quantityBox");
    auto* list = window.findChild<ListLabel*>("listLabel");
    auto* notice = window.findChild<QLabel*>("noticeLabel");
    auto* state = window.findChild<QLabel*>("stateLabel");
    auto button = [&window](const char* name) { return window.findChild<QPushButton*>(name); };
    QVERIFY(storeBox && modelBox && quantityBox && list && notice && state);
    QCOMPARE(storeBox->count(), 3);
    std::vector<QPushButton*> codeButtons;
    for (auto key : kModelKeys) {
      codeButtons.push_back(button(("codeButton_" + std::string(key)).c_str()));
      QVERIFY(codeButtons.back());
    }

    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread monitor([&] {
      while (!stop) passes += runCycle(ctx) ? 1 : 0;
    });

    // The user's actions in a random order, on the window's own thread, with the event loop
    // running between them so that the tasks' texts land throughout.
    // Enough to interleave every kind of writer; small enough for the thread sanitizer's pace.
    constexpr int kPasses = 8;
    constexpr int kPresses = 8;
    int presses = 0;
    std::set<QString> listTexts;
    int brokenLists = 0;
    std::mt19937 rng(11);
    for (int action = 0; action < 20000 && (passes < kPasses || presses < kPresses); ++action) {
      switch (rng() % 9) {
        case 0:
        case 1:
          choose(storeBox, static_cast<int>(rng() % storeBox->count()));
          choose(modelBox, static_cast<int>(rng() % modelBox->count()));
          QTest::mouseClick(button("addButton"), Qt::LeftButton);
          break;
        case 2:
          if (rng() % 4 == 0) QTest::mouseClick(button("clearButton"), Qt::LeftButton);
          break;
        case 3:
        case 4:
          QTest::mouseClick(button("startButton"), Qt::LeftButton);
          break;
        case 5:
          if (rng() % 2 == 0) QTest::mouseClick(button("pauseButton"), Qt::LeftButton);
          break;
        case 6:
          choose(quantityBox, static_cast<int>(rng() % 2));
          break;
        case 7:
          if (presses < kPresses) {
            QTest::mouseClick(codeButtons[presses % codeButtons.size()], Qt::LeftButton);
            ++presses;
          }
          break;
        default:
          server.setRoute(availabilityPath("iphone12"),
                          Response::ok(stressFamilyDocument("iphone12", rng() % 2)));
          break;
      }
      QTest::qWait(1);
      const QString text = list->text();
      if (!wholeList(text)) ++brokenLists;
      if (listTexts.size() < 1000) listTexts.insert(text);
    }
    QTRY_COMPARE_WITH_TIMEOUT(findersDone.load(), presses, 60000);
    stop = true;
    monitor.join();
    QCoreApplication::sendPostedEvents();

    const std::vector<std::string> opened = opener.links();
    qInfo("%d passes, %d finder searches, %zu pages opened, %zu distinct list texts", passes.load(),
          presses, opened.size(), listTexts.size());
    QVERIFY(passes >= kPasses);
    QCOMPARE(brokenLists, 0);
    QVERIFY(listTexts.size() > 2);
    const std::string base = server.origin() + std::string(kServicePath);
    QVERIFY(!opened.empty());
    for (const auto& link : opened) {
      QVERIFY2(link.rfind(base, 0) == 0, link.c_str());
      QVERIFY2(link.find("&anchor-store=R320&store=R320&") != std::string::npos, link.c_str());
    }

    // Last, one pass from another thread over a known list: the window shows exactly the texts
    // that pass set, in the order it set them.
    server.setRoute(availabilityPath("iphone12"),
                    Response::ok(stressFamilyDocument("iphone12", true)));
    QTest::mouseClick(button("clearButton"), Qt::LeftButton);
    const int miniRow = 0;  // iphone12mini, never in stock here
    const auto iphone12 = std::find_if(modelOptions.begin(), modelOptions.end(), [](auto o) {
      return title2model(dashPiece(o, 1)) == "iphone12";
    });
    const int iphone12Row = static_cast<int>(iphone12 - modelOptions.begin());  // part 0: stock
    choose(storeBox, 0);
    choose(modelBox, miniRow);
    QTest::mouseClick(button("addButton"), Qt::LeftButton);
    choose(storeBox, 1);
    choose(modelBox, iphone12Row);
    QTest::mouseClick(button("addButton"), Qt::LeftButton);
    QTest::mouseClick(button("startButton"), Qt::LeftButton);
    std::thread([&ctx] { runPass(ctx); }).join();
    QCoreApplication::sendPostedEvents();
    const std::string outOfStock =
        watchLabel(storeBox->itemText(0).toStdString(), std::string(modelOptions[miniRow]));
    const std::string matched =
        watchLabel(storeBox->itemText(1).toStdString(), std::string(modelOptions[iphone12Row]));
    QCOMPARE(list->text(),
             QString::fromStdString(passTimeStamp(kNow) + " " + outOfStock + "无货\n"));
    QCOMPARE(notice->text(), QString::fromStdString("已匹配到: " + matched + ", 暂停监听"));
    QCOMPARE(state->text(), QString("暂停"));
    QVERIFY(!ctx.listening);
  }
};

int main(int argc, char** argv) {
  initHttp();
  QGuiApplication::setDesktopSettingsAware(false);
  QApplication app(argc, argv);
  installTheme();
  StressTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "gui_stress_test.moc"
