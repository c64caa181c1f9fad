// The program end to end: the real window, the real monitor and finder tasks, real HTTPS fetches
// from the local test service and the real process start of a fake opener first on PATH.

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
#include "main.h"
#include "monitor.h"
#include "store_directory.h"
#include "test_server.h"
#include "theme.h"

using namespace dorrin;
using dorrin::testing::Response;

namespace {

const std::string kPath = "/CN/zh_CN/reserve/";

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
      doc += (i ? "," : "") + ("\"" + parts[i] + "\"") + R"(: {"availability": {"contract": )" +
             (stock ? "true" : "false") + R"(, "unlocked": )" + (stock ? "true" : "false") + "}}";
    }
    doc += "}";
  }
  return doc + "}}";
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
    path_ = new testing::PathGuard(opener_->dir().string() + ":/usr/bin:/bin");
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
    QTRY_VERIFY_WITH_TIMEOUT(window_->findChild<QLabel*>("listLabel")->text().count("无货") == 2,
                             4000);
    QCOMPARE(opener_->calls().size(), std::size_t{0});

    server_->setRoute(kPath + "F/availability.json",
                      Response::ok(availability(parts("F"), {"R388.MGGM3CH/A"})));
    QElapsedTimer clock;
    clock.start();
    auto calls = opener_->waitForCalls(1, 4000);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(calls.size(), std::size_t{1});
    QVERIFY2(elapsed < 3000, qPrintable(QString("match took %1 ms").arg(elapsed)));
    QCOMPARE(calls[0],
             std::vector<std::string>{server_->origin() +
                                      "/CN/zh_CN/reserve/F?quantity=2&anchor-store=R388&store=R388"
                                      "&partNumber=MGGM3CH/A&plan=unlocked"});
    QTRY_COMPARE(window_->findChild<QLabel*>("noticeLabel")->text(),
                 QString("已匹配到: 北京 三里屯 iphone12 64gb 黑色, 暂停监听"));
    QCOMPARE(window_->findChild<QLabel*>("stateLabel")->text(), QString("暂停"));
    // The other watch's line is still reported by the same pass.
    QTRY_VERIFY(window_->findChild<QLabel*>("listLabel")
                    ->text()
                    .contains("上海 南京东路 iphone12 64gb 黑色无货\n"));

    // Paused: no further page however long it stays in stock.
    QTest::qWait(1500);
    QCOMPARE(opener_->calls().size(), std::size_t{1});
  }

  void registrationCodeWithStockOpensOnePage() {
    setFamily("H", {"R359.MG8E3CH/A"});
    QTest::mouseClick(window_->findChild<QPushButton*>("codeButton_iphone12mini"),
                      Qt::LeftButton);  // 12mini注册码
    auto calls = opener_->waitForCalls(2);
    QCOMPARE(calls.size(), std::size_t{2});
    QCOMPARE(calls[1],
             std::vector<std::string>{server_->origin() +
                                      "/CN/zh_CN/reserve/H?quantity=2&anchor-store=R359&store=R359"
                                      "&partNumber=MG8E3CH/A&plan=unlocked"});
    QTRY_COMPARE(window_->findChild<QLabel*>("noticeLabel")->text(), QString());
  }

  void registrationCodeWithoutStockSaysSo() {
    setFamily("F", {});
    QTest::mouseClick(window_->findChild<QPushButton*>("codeButton_iphone12"),
                      Qt::LeftButton);  // 12注册码
    QTRY_COMPARE(window_->findChild<QLabel*>("noticeLabel")->text(),
                 QString("所有门店无货，无法前往注册码页面"));
    QCOMPARE(opener_->calls().size(), std::size_t{2});
  }

  void unreachableServiceGivesOutOfStockLines() {
    delete server_;  // nothing listens on its port any more
    server_ = nullptr;
    QTest::mouseClick(window_->findChild<QPushButton*>("addButton"),
                      Qt::LeftButton);  // the list again, without lines
    QTRY_VERIFY(!window_->findChild<QLabel*>("listLabel")->text().contains("无货"));
    QTest::mouseClick(window_->findChild<QPushButton*>("startButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window_->findChild<QLabel*>("listLabel")->text().count("无货") == 2,
                             4000);
    QTest::qWait(1200);  // and again at the next pass
    QCOMPARE(window_->findChild<QLabel*>("listLabel")->text().count("无货"), 2);
    QCOMPARE(window_->findChild<QLabel*>("stateLabel")->text(), QString("监听中"));
    QCOMPARE(opener_->calls().size(), std::size_t{2});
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

#if defined(__SANITIZE_THREAD__)
// Qt is not built with the thread sanitizer; these are Qt Test's own watchdog hand-overs.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\nrace_top:pthread_cond_wait\n";
}
#endif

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
