// The program end to end: the real window, the real monitor and finder tasks, real HTTPS fetches
// from the local test service and the real process start of a fake opener first on PATH (on
// Windows a fake rundll32.exe).

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "catalogue.h"
#include "code_page_finder.h"
#include "fake_opener.h"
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

const std::string kPath = "/CN/zh_CN/reserve/";

// Bounds of the waits, in ms. Under Wine a fetch through Schannel and a program's start take
// much longer than here.
#ifdef _WIN32
constexpr int kSlowness = 4;
#else
constexpr int kSlowness = 1;
#endif
// Longer than a pass and the second between two.
constexpr int kPassMs = 1500 * kSlowness;
// Until a pass has reported.
constexpr int kReportMs = 4000 * kSlowness;
// From the stock coming in to the page opened.
constexpr int kMatchMs = 3000 * kSlowness;

const char* const kStores = R"({"stores": [
  {"storeNumber": "R388", "city": "北京", "storeName": "三里屯"},
  {"storeNumber": "R359", "city": "上海", "storeName": "南京东路"}]})";

// An availability document of one family; `inStock` lists "store.part" pairs with both flags.
std::string availability(const std::vector<std::string>& parts,
                         const std::vector<std::string>& inStock) {
  std::string doc = R"({"stores": {)";
  bool firstStore = true;
  for (const char* store : {"R388", "R359"}) {
    doc += std::string(firstStore ? "" : ",") + "\"" + store + "\": {";
    firstStore = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      bool stock = std::find(inStock.begin(), inStock.end(), std::string(store) + "." + parts[i]) !=
                   inStock.end();
      doc += i ? "," : "";
      doc += "\"" + parts[i] + "\"" + R"(: {"availability": {"contract": )" +
             (stock ? "true" : "false") + R"(, "unlocked": )" + (stock ? "true" : "false") + "}}";
    }
    doc += "}";
  }
  return doc + "}}";
}

// The row of the model with part number `part`.
int modelRow(const std::string& part) {
  for (std::size_t i = 0; i < modelOptions.size(); ++i) {
    if (dashPiece(modelOptions[i], 2) == part) return static_cast<int>(i);
  }
  return -1;
}

void choose(QComboBox* box, int row) {
  box->showPopup();
  QAbstractItemView* view = box->view();
  view->setCurrentIndex(view->model()->index(row, box->modelColumn()));
  QTest::keyClick(view, Qt::Key_Return);
}

}  // namespace

class EndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    server_ = new testing::TestServer;
    QVERIFY(server_->ok());
    opener_ = new testing::FakeOpener;
    // Set before any task starts; every browser start of the program looks it up here.
    path_ = new testing::PathGuard(opener_->searchPath());
    server_->setRoute(kPath + "A/stores.json", Response::ok(kStores));
    setFamily("F", {});
    setFamily("H", {});

    // Start-up as the program does it, with the test service's origin and certificate.
    ctx_ = new Context;
    ctx_->runtime = defaultRuntime(server_->origin(), server_->fetchOptions());
    window_ = new MainWindow(*ctx_, registerCode);
    window_->buildControls(stores(*ctx_));
    QCOMPARE(window_->findChild<QComboBox*>("storeBox")->count(), 2);
    std::thread([ctx = ctx_] { listen(*ctx); }).detach();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
  }

  void matchOpensThePageAndPauses() {
    choose(window_->findChild<QComboBox*>("storeBox"), 0);   // R388-北京 三里屯
    choose(window_->findChild<QComboBox*>("modelBox"), 15);  // iphone12 64gb 黑色-MGGM3CH/A
    QTest::mouseClick(window_->findChild<QPushButton*>("addButton"), Qt::LeftButton);
    choose(window_->findChild<QComboBox*>("storeBox"), 1);
    QTest::mouseClick(window_->findChild<QPushButton*>("addButton"), Qt::LeftButton);
    choose(window_->findChild<QComboBox*>("quantityBox"), 1);  // "2"
    QTest::mouseClick(window_->findChild<QPushButton*>("startButton"), Qt::LeftButton);
    QTRY_COMPARE(window_->findChild<QLabel*>("stateLabel")->text(), QString("监听中"));

    // Out of stock first: one line per watch with the pass's time stamp.
    QTRY_VERIFY_WITH_TIMEOUT(window_->findChild<ListLabel*>("listLabel")->text().count("无货") == 2,
                             kReportMs);
    QCOMPARE(opener_->calls().size(), std::size_t{0});

    server_->setRoute(kPath + "F/availability.json",
                      Response::ok(availability(parts("F"), {"R388.MGGM3CH/A"})));
    QElapsedTimer clock;
    clock.start();
    auto calls = opener_->waitForCalls(1, kReportMs);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(calls.size(), std::size_t{1});
    qInfo("page opened %lld ms after the stock came in", static_cast<long long>(elapsed));
    QVERIFY2(elapsed < kMatchMs, qPrintable(QString("match took %1 ms").arg(elapsed)));
    QCOMPARE(calls[0],
             testing::FakeOpener::callFor(
                 server_->origin() + "/CN/zh_CN/reserve/F?quantity=2&anchor-store=R388&store=R388"
                                     "&partNumber=MGGM3CH/A&plan=unlocked"));
    QTRY_COMPARE_WITH_TIMEOUT(window_->findChild<QLabel*>("noticeLabel")->text(),
                              QString("已匹配到: 北京 三里屯 iphone12 64gb 黑色, 暂停监听"),
                              kReportMs);
    QCOMPARE(window_->findChild<QLabel*>("stateLabel")->text(), QString("暂停"));
    // The other watch's line is still reported by the same pass.
    QTRY_VERIFY_WITH_TIMEOUT(window_->findChild<ListLabel*>("listLabel")
                                 ->text()
                                 .contains("上海 南京东路 iphone12 64gb 黑色无货\n"),
                             kReportMs);

    // Paused: no further page however long it stays in stock.
    QTest::qWait(kPassMs);
    QCOMPARE(opener_->calls().size(), std::size_t{1});
  }

  void registrationCodeWithStockOpensOnePage() {
    setFamily("H", {"R359.MG8E3CH/A"});
    QTest::mouseClick(window_->findChild<QPushButton*>("codeButton_iphone12mini"),
                      Qt::LeftButton);  // 12mini注册码
    auto calls = opener_->waitForCalls(2, kReportMs);
    QCOMPARE(calls.size(), std::size_t{2});
    QCOMPARE(calls[1],
             testing::FakeOpener::callFor(
                 server_->origin() + "/CN/zh_CN/reserve/H?quantity=2&anchor-store=R359&store=R359"
                                     "&partNumber=MG8E3CH/A&plan=unlocked"));
    QTRY_COMPARE_WITH_TIMEOUT(window_->findChild<QLabel*>("noticeLabel")->text(), QString(),
                              kReportMs);
  }

  void registrationCodeWithoutStockSaysSo() {
    setFamily("F", {});
    QTest::mouseClick(window_->findChild<QPushButton*>("codeButton_iphone12"),
                      Qt::LeftButton);  // 12注册码
    QTRY_COMPARE_WITH_TIMEOUT(window_->findChild<QLabel*>("noticeLabel")->text(),
                              QString("所有门店无货，无法前往注册码页面"), kReportMs);
    QCOMPARE(opener_->calls().size(), std::size_t{2});
  }

  // Clear while watching empties the list and the passes fetch nothing until a watch is added,
  // which the next pass takes up without Start; Pause while watching stops the fetches.
  void clearAndPauseWhileWatching() {
    auto* list = window_->findChild<ListLabel*>("listLabel");
    auto* state = window_->findChild<QLabel*>("stateLabel");
    auto click = [this](const char* name) {
      QTest::mouseClick(window_->findChild<QPushButton*>(name), Qt::LeftButton);
    };
    click("startButton");
    QTRY_COMPARE(state->text(), QString("监听中"));
    QTRY_VERIFY_WITH_TIMEOUT(list->text().count("无货") == 2, kReportMs);

    click("clearButton");
    // A pass under way at the click still reports the watches it began with.
    QTest::qWait(kPassMs);
    QTRY_COMPARE(list->text(), QString());
    server_->forgetRequests();
    QTest::qWait(kPassMs);
    QCOMPARE(list->text(), QString());
    QVERIFY(server_->requests().empty());
    QCOMPARE(state->text(), QString("监听中"));

    // iphone12mini 256gb 绿色 at 上海 南京东路, in stock since the registration-code test.
    auto* storeBox = window_->findChild<QComboBox*>("storeBox");
    const int row = modelRow("MG8E3CH/A");
    QVERIFY(row >= 0);
    choose(storeBox, 1);
    choose(window_->findChild<QComboBox*>("modelBox"), row);
    click("addButton");
    auto calls = opener_->waitForCalls(3, kReportMs);
    QCOMPARE(calls.size(), std::size_t{3});
    QCOMPARE(calls[2],
             testing::FakeOpener::callFor(
                 server_->origin() + "/CN/zh_CN/reserve/H?quantity=2&anchor-store=R359&store=R359"
                                     "&partNumber=MG8E3CH/A&plan=unlocked"));
    const std::string label =
        watchLabel(storeBox->itemText(1).toStdString(), std::string(modelOptions[row]));
    QTRY_COMPARE_WITH_TIMEOUT(window_->findChild<QLabel*>("noticeLabel")->text(),
                              QString::fromStdString("已匹配到: " + label + ", 暂停监听"),
                              kReportMs);
    QCOMPARE(state->text(), QString("暂停"));

    setFamily("H", {});
    click("startButton");
    QTRY_COMPARE(state->text(), QString("监听中"));
    QTRY_VERIFY_WITH_TIMEOUT(list->text().count("无货") == 1, kReportMs);
    click("pauseButton");
    QTRY_COMPARE(state->text(), QString("暂停"));
    // Once a pass under way has ended, nothing is fetched, in stock or not.
    QTest::qWait(kPassMs);
    server_->forgetRequests();
    setFamily("H", {"R359.MG8E3CH/A"});
    QTest::qWait(2 * kPassMs);
    QVERIFY(server_->requests().empty());
    QCOMPARE(opener_->calls().size(), std::size_t{3});
    QCOMPARE(state->text(), QString("暂停"));
  }

  void unreachableServiceGivesOutOfStockLines() {
    delete server_;  // nothing listens on its port any more
    server_ = nullptr;
    QTest::mouseClick(window_->findChild<QPushButton*>("addButton"),
                      Qt::LeftButton);  // the list again, without lines
    QTRY_VERIFY(!window_->findChild<ListLabel*>("listLabel")->text().contains("无货"));
    QTest::mouseClick(window_->findChild<QPushButton*>("startButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window_->findChild<ListLabel*>("listLabel")->text().count("无货") == 1,
                             kReportMs);
    QTest::qWait(kPassMs);  // and again at the next pass
    QCOMPARE(window_->findChild<ListLabel*>("listLabel")->text().count("无货"), 1);
    QCOMPARE(window_->findChild<QLabel*>("stateLabel")->text(), QString("监听中"));
    QCOMPARE(opener_->calls().size(), std::size_t{3});
  }

 private:
  static std::vector<std::string> parts(const std::string& code) {
    std::vector<std::string> out;
    for (std::string_view option : modelOptions) {
      if (productCode(option.substr(0, option.find(' '))) == code)
        out.emplace_back(option.substr(option.find('-') + 1));
    }
    return out;
  }
  void setFamily(const std::string& code, const std::vector<std::string>& inStock) {
    server_->setRoute(kPath + code + "/availability.json",
                      Response::ok(availability(parts(code), inStock)));
  }

  // Never destroyed: the monitor task runs until the process ends, as in the program.
  testing::TestServer* server_ = nullptr;
  testing::FakeOpener* opener_ = nullptr;
  testing::PathGuard* path_ = nullptr;
  Context* ctx_ = nullptr;
  MainWindow* window_ = nullptr;
};

int main(int argc, char** argv) {
  initHttp();
  QGuiApplication::setDesktopSettingsAware(false);
  QApplication app(argc, argv);
  installTheme();
  EndToEndTest test;
  const int failures = QTest::qExec(&test, argc, argv);
  // The monitor task never ends; leave as the program does, without running destructors under it.
  std::fflush(nullptr);
  std::_Exit(failures == 0 ? 0 : 1);
}

#include "gui_end_to_end_test.moc"
