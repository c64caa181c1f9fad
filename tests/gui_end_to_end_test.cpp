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
#include "drop_down_choice.h"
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
using dorrin::testing::choose;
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

// Nothing listens there: port 1 needs root to bind.
const std::string kClosedOrigin = "https://127.0.0.1:1";

const char* const kStores = R"({"stores": [
  {"storeNumber": "R388", "city": "北京", "storeName": "三里屯"},
  {"storeNumber": "R359", "city": "上海", "storeName": "南京东路"}]})";

// An availability document of one family; `inStock` lists "store.part" pairs with both flags.
std::string availability(const std::vector<std::string>& parts,
                         const std::vector<std::string>& inStock,
                         const std::vector<std::string>& stores = {"R388", "R359"}) {
  std::string doc = R"({"stores": {)";
  bool firstStore = true;
  for (const std::string& store : stores) {
    doc += std::string(firstStore ? "" : ",") + "\"" + store + "\": {";
    firstStore = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      bool stock =
          std::find(inStock.begin(), inStock.end(), store + "." + parts[i]) != inStock.end();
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
  }

  // Each test starts the program afresh, as a user does: a store document, no stock anywhere,
  // a new window with its own monitor task, and no pages opened yet.
  void init() {
    server_->setRoute(kPath + "A/stores.json", Response::ok(kStores));
    for (const char* code : {"F", "H"}) setFamily(code, {});
    pagesBefore_ = opener_->calls().size();
    QVERIFY(start());
  }

  // The monitor task of a window cannot be stopped: it is paused and the window put away.
  void cleanup() {
    if (!window_) return;
    ctx_->listening = false;
    window_->hide();
    window_ = nullptr;
    ctx_ = nullptr;
  }

  void matchOpensThePageAndPauses() {
    choose(box("storeBox"), 0);   // R388-北京 三里屯
    choose(box("modelBox"), 15);  // iphone12 64gb 黑色-MGGM3CH/A
    click("addButton");
    choose(box("storeBox"), 1);
    click("addButton");
    choose(box("quantityBox"), 1);  // "2"
    click("startButton");
    QTRY_COMPARE(state()->text(), QString("监听中"));

    // Out of stock first: one line per watch with the pass's time stamp.
    QTRY_VERIFY_WITH_TIMEOUT(list()->text().count("无货") == 2, kReportMs);
    QCOMPARE(pages().size(), std::size_t{0});

    setFamily("F", {"R388.MGGM3CH/A"});
    QElapsedTimer clock;
    clock.start();
    auto calls = waitForPages(1, kReportMs);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(calls.size(), std::size_t{1});
    qInfo("page opened %lld ms after the stock came in", static_cast<long long>(elapsed));
    QVERIFY2(elapsed < kMatchMs, qPrintable(QString("match took %1 ms").arg(elapsed)));
    QCOMPARE(calls[0],
             testing::FakeOpener::callFor(
                 server_->origin() + "/CN/zh_CN/reserve/F?quantity=2&anchor-store=R388&store=R388"
                                     "&partNumber=MGGM3CH/A&plan=unlocked"));
    QTRY_COMPARE_WITH_TIMEOUT(
        notice()->text(), QString("已匹配到: 北京 三里屯 iphone12 64gb 黑色, 暂停监听"), kReportMs);
    QCOMPARE(state()->text(), QString("暂停"));
    // The other watch's line is still reported by the same pass.
    QTRY_VERIFY_WITH_TIMEOUT(list()->text().contains("上海 南京东路 iphone12 64gb 黑色无货\n"),
                             kReportMs);

    // Paused: no further page however long it stays in stock.
    QTest::qWait(kPassMs);
    QCOMPARE(pages().size(), std::size_t{1});
  }

  // The keyboard alone, from the window opening to a match: Tab to each control, a store and a
  // model by arrows, Add by Space, a quantity, Start by Enter.
  void keyboardAloneReachesAMatch() {
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    setFamily("F", {"R388.MGGM3CH/A"});
    press(Qt::Key_Tab);  // storeBox
    press(Qt::Key_Down);
    press(Qt::Key_Tab);                                 // modelBox
    for (int i = 0; i <= 15; ++i) press(Qt::Key_Down);  // iphone12 64gb 黑色-MGGM3CH/A
    press(Qt::Key_Tab);                                 // addButton
    press(Qt::Key_Space);                               // watch added
    QTRY_COMPARE(list()->text(), QString("北京 三里屯 iphone12 64gb 黑色"));
    press(Qt::Key_Tab);  // clearButton
    press(Qt::Key_Tab);  // quantityBox
    press(Qt::Key_Down);
    press(Qt::Key_Down);  // "2"
    press(Qt::Key_Tab);   // startButton
    QCOMPARE(QApplication::focusWidget(), window_->findChild<QPushButton*>("startButton"));
    press(Qt::Key_Return);

    auto calls = waitForPages(1, kReportMs);
    QCOMPARE(calls.size(), std::size_t{1});
    QCOMPARE(calls[0],
             testing::FakeOpener::callFor(
                 server_->origin() + "/CN/zh_CN/reserve/F?quantity=2&anchor-store=R388&store=R388"
                                     "&partNumber=MGGM3CH/A&plan=unlocked"));
    QTRY_COMPARE_WITH_TIMEOUT(
        notice()->text(), QString("已匹配到: 北京 三里屯 iphone12 64gb 黑色, 暂停监听"), kReportMs);
    QCOMPARE(state()->text(), QString("暂停"));
  }

  void registrationCodeWithStockOpensOnePage() {
    setFamily("H", {"R359.MG8E3CH/A"});
    choose(box("quantityBox"), 1);     // "2"
    click("codeButton_iphone12mini");  // 12mini注册码
    auto calls = waitForPages(1, kReportMs);
    QCOMPARE(calls.size(), std::size_t{1});
    QCOMPARE(calls[0],
             testing::FakeOpener::callFor(
                 server_->origin() + "/CN/zh_CN/reserve/H?quantity=2&anchor-store=R359&store=R359"
                                     "&partNumber=MG8E3CH/A&plan=unlocked"));
    QTRY_COMPARE_WITH_TIMEOUT(notice()->text(), QString(), kReportMs);
  }

  void registrationCodeWithoutStockSaysSo() {
    click("codeButton_iphone12");  // 12注册码
    QTRY_COMPARE_WITH_TIMEOUT(notice()->text(), QString("所有门店无货，无法前往注册码页面"),
                              kReportMs);
    QCOMPARE(pages().size(), std::size_t{0});
  }

  // Clear while watching empties the list and the passes fetch nothing until a watch is added,
  // which the next pass takes up without Start; Pause while watching stops the fetches.
  void clearAndPauseWhileWatching() {
    choose(box("storeBox"), 0);
    choose(box("modelBox"), 15);
    click("addButton");
    choose(box("storeBox"), 1);
    click("addButton");
    choose(box("quantityBox"), 1);
    click("startButton");
    QTRY_COMPARE(state()->text(), QString("监听中"));
    QTRY_VERIFY_WITH_TIMEOUT(list()->text().count("无货") == 2, kReportMs);

    click("clearButton");
    // A pass under way at the click still reports the watches it began with.
    QTest::qWait(kPassMs);
    QTRY_COMPARE(list()->text(), QString());
    server_->forgetRequests();
    QTest::qWait(kPassMs);
    QCOMPARE(list()->text(), QString());
    QVERIFY(server_->requests().empty());
    QCOMPARE(state()->text(), QString("监听中"));

    // iphone12mini 256gb 绿色 at 上海 南京东路, in stock before it is added.
    setFamily("H", {"R359.MG8E3CH/A"});
    const int row = modelRow("MG8E3CH/A");
    QVERIFY(row >= 0);
    choose(box("storeBox"), 1);
    choose(box("modelBox"), row);
    click("addButton");
    auto calls = waitForPages(1, kReportMs);
    QCOMPARE(calls.size(), std::size_t{1});
    QCOMPARE(calls[0],
             testing::FakeOpener::callFor(
                 server_->origin() + "/CN/zh_CN/reserve/H?quantity=2&anchor-store=R359&store=R359"
                                     "&partNumber=MG8E3CH/A&plan=unlocked"));
    const std::string label =
        watchLabel(box("storeBox")->itemText(1).toStdString(), std::string(modelOptions[row]));
    QTRY_COMPARE_WITH_TIMEOUT(
        notice()->text(), QString::fromStdString("已匹配到: " + label + ", 暂停监听"), kReportMs);
    QCOMPARE(state()->text(), QString("暂停"));

    setFamily("H", {});
    click("startButton");
    QTRY_COMPARE(state()->text(), QString("监听中"));
    QTRY_VERIFY_WITH_TIMEOUT(list()->text().count("无货") == 1, kReportMs);
    click("pauseButton");
    QTRY_COMPARE(state()->text(), QString("暂停"));
    // Once a pass under way has ended, nothing is fetched, in stock or not.
    QTest::qWait(kPassMs);
    server_->forgetRequests();
    setFamily("H", {"R359.MG8E3CH/A"});
    QTest::qWait(2 * kPassMs);
    QVERIFY(server_->requests().empty());
    QCOMPARE(pages().size(), std::size_t{1});
    QCOMPARE(state()->text(), QString("暂停"));
  }

  void unreachableServiceGivesOutOfStockLines() {
    cleanup();
    // The store directory came, then the service went away: nothing listens at the origin.
    QVERIFY(start(kClosedOrigin));
    choose(box("storeBox"), 0);
    choose(box("modelBox"), 15);
    click("addButton");
    QTRY_VERIFY(!list()->text().isEmpty());
    click("startButton");
    QTRY_VERIFY_WITH_TIMEOUT(list()->text().count("无货") == 1, kReportMs);
    QTest::qWait(kPassMs);  // and again at the next pass
    QCOMPARE(list()->text().count("无货"), 1);
    QCOMPARE(state()->text(), QString("监听中"));
    QCOMPARE(pages().size(), std::size_t{0});
  }

  // A store number of 70,000 characters gives a link of about 140 KB, which no browser start
  // takes (a Windows command line holds 32,767 characters, a Linux argument 128 KiB): the
  // failure message with the whole link goes on the notice, on the registration-code path and
  // on a match. The process lives and the window answers afterwards.
  void linkOf140KBFailsToStartAndTheWindowAnswers_data() {
    QTest::addColumn<bool>("onAMatch");
    QTest::newRow("registration code") << false;
    QTest::newRow("match") << true;
  }
  void linkOf140KBFailsToStartAndTheWindowAnswers() {
    QFETCH(bool, onAMatch);
    cleanup();
    const std::string store(70000, '8');
    server_->setRoute(kPath + "A/stores.json",
                      Response::ok(R"({"stores": [{"storeNumber": ")" + store +
                                   R"(", "city": "北京", "storeName": "三里屯"}]})"));
    QVERIFY(start());
    const std::string link = server_->origin() +
                             "/CN/zh_CN/reserve/H?quantity=&anchor-store=" + store +
                             "&store=" + store + "&partNumber=MG8E3CH/A&plan=unlocked";
    const QString failure = QString::fromStdString("打开网页失败，请自行手动操作\n" + link);
    setFamily("H", {store + ".MG8E3CH/A"}, {store});

    QElapsedTimer clock;
    clock.start();
    if (onAMatch) {
      choose(box("storeBox"), 0);
      choose(box("modelBox"), modelRow("MG8E3CH/A"));
      click("addButton");
      click("startButton");
      // The match message follows the failure message, which the window was given first.
      QTRY_VERIFY_WITH_TIMEOUT(notice()->text().startsWith("已匹配到: "), kReportMs);
    } else {
      click("codeButton_iphone12mini");
      QTRY_COMPARE_WITH_TIMEOUT(notice()->text(), failure, kReportMs);
    }
    const qint64 shownAfter = clock.elapsed();
    QCOMPARE(pages().size(), std::size_t{0});

    // The window answers: a press of Pause, and a new notice, both shown at once.
    clock.restart();
    click("pauseButton");
    QTRY_COMPARE(state()->text(), QString("暂停"));
    ctx_->labels->setNotice("请选择门店和型号");
    QTRY_COMPARE(notice()->text(), QString("请选择门店和型号"));
    window_->repaint();
    qInfo("%s: message shown %lld ms after the press, the window answered in %lld ms",
          QTest::currentDataTag(), static_cast<long long>(shownAfter),
          static_cast<long long>(clock.elapsed()));
    const QSize screen = window_->screen()->availableGeometry().size();
    QVERIFY(window_->width() <= screen.width() && window_->height() <= screen.height());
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
  void setFamily(const std::string& code, const std::vector<std::string>& inStock,
                 const std::vector<std::string>& stores = {"R388", "R359"}) {
    server_->setRoute(kPath + code + "/availability.json",
                      Response::ok(availability(parts(code), inStock, stores)));
  }

  // Start-up as the program does it, with the test service's certificate and the store document
  // of its origin; the monitor then fetches from `origin`.
  bool start(const std::string& origin = {}) {
    ctx_ = new Context;
    ctx_->runtime = defaultRuntime(server_->origin(), server_->fetchOptions());
    window_ = new MainWindow(*ctx_, registerCode);
    window_->buildControls(stores(*ctx_));
    if (box("storeBox")->count() < 1) return false;
    if (!origin.empty()) ctx_->runtime = defaultRuntime(origin, server_->fetchOptions());
    std::thread([ctx = ctx_] { listen(*ctx); }).detach();
    window_->show();
    return QTest::qWaitForWindowExposed(window_);
  }

  QComboBox* box(const char* name) const { return window_->findChild<QComboBox*>(name); }
  QLabel* notice() const { return window_->findChild<QLabel*>("noticeLabel"); }
  QLabel* state() const { return window_->findChild<QLabel*>("stateLabel"); }
  ListLabel* list() const { return window_->findChild<ListLabel*>("listLabel"); }
  // A key where a user's goes: to the focused control, or the window when none has the focus.
  void press(Qt::Key key) const {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : window_, key);
  }
  void click(const char* name) const {
    QTest::mouseClick(window_->findChild<QPushButton*>(name), Qt::LeftButton);
  }
  // The pages opened since the test began.
  std::vector<std::vector<std::string>> pages() const {
    auto calls = opener_->calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(pagesBefore_));
    return calls;
  }
  std::vector<std::vector<std::string>> waitForPages(std::size_t n, int ms) const {
    opener_->waitForCalls(pagesBefore_ + n, ms);
    return pages();
  }

  // Never destroyed: each monitor task runs until the process ends, as in the program.
  testing::TestServer* server_ = nullptr;
  testing::FakeOpener* opener_ = nullptr;
  testing::PathGuard* path_ = nullptr;
  Context* ctx_ = nullptr;
  MainWindow* window_ = nullptr;
  std::size_t pagesBefore_ = 0;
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
