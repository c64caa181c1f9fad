// The main window: its controls, handlers, tasks and layout, driven as a user would.

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpacerItem>
#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "catalogue.h"
#include "fakes.h"
#include "list_label.h"
#include "log_line.h"
#include "main.h"
#include "qt_test_tsan_suppressions.h"
#include "store_directory.h"
#include "texts.h"
#include "theme.h"
#include "watch_list.h"

using namespace dorrin;
using dorrin::testing::FakeWorld;

namespace {

const std::vector<std::string> kStores = {"R388-北京 三里屯", "R359-上海 南京东路",
                                          "R<b>1</b>-城市 <i>店</i>"};

// Chooses option `row` the way a user does: open the list, move to the row, press Return.
void choose(QComboBox* box, int row) {
  box->showPopup();
  QAbstractItemView* view = box->view();
  QVERIFY(view->isVisible());
  view->setCurrentIndex(view->model()->index(row, box->modelColumn()));
  QTest::keyClick(view, Qt::Key_Return);
  QVERIFY(!view->isVisible());
}

QStringList items(QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

QWidget* widgetAt(QBoxLayout* layout, int i) {
  QLayoutItem* item = layout->itemAt(i);
  return item ? item->widget() : nullptr;
}

// Tasks that record their model keys and wait for each other, so that a button whose tasks ran
// one after the other (or on the GUI thread) shows up as a time-out instead of a pass.
struct FinderRecorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> keys;
  std::vector<std::thread::id> threads;
  int running = 0;
  int arrived = 0;
  int peak = 0;
  int finished = 0;
  int expectedAtOnce = 1;

  FinderTask task() {
    return [this](Context&, const std::string& key) {
      std::unique_lock lock(mutex);
      keys.push_back(key);
      threads.push_back(std::this_thread::get_id());
      ++running;
      ++arrived;
      peak = std::max(peak, running);
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(5), [this] { return arrived >= expectedAtOnce; });
      --running;
      ++finished;
      changed.notify_all();
    };
  }
  bool waitFinished(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return finished >= n; });
  }
};

// The watch labels of all 54 options at one store, one a line, as the list shows them.
QString watchLabels(const char* store = "R388-北京 三里屯") {
  QStringList lines;
  for (auto option : modelOptions) lines << QString::fromStdString(watchLabel(store, option));
  return lines.join(u'\n');
}

// The monitor's report over those watches, stamped at 09:00 plus `seconds`; over the first
// `watches` of them when given.
QString report(int seconds, const char* store = "R388-北京 三里屯",
               std::size_t watches = modelOptions.size()) {
  const std::string stamp =
      passTimeStamp(LocalTime{2020, 11, 5, 9, seconds / 60 % 60, seconds % 60});
  std::string text;
  for (std::size_t i = 0; i < watches && i < modelOptions.size(); ++i)
    text::appendOutOfStockLine(text, stamp, watchLabel(store, modelOptions[i]));
  return QString::fromStdString(text);
}

const char* const kStore = "R388-北京 三里屯";

// Enough watches for a report that makes the window grow and still fits on the test screens
// (800 by 800, and 1280 by 800 at 150 %, less the window's frame).
constexpr std::size_t kFittingWatches = 28;

// A label set up as the window's list label `model` is: a plain label, or another list label.
void setUpLike(QLabel& label, const ListLabel& model) {
  label.setTextFormat(Qt::PlainText);
  label.setWordWrap(false);
  label.setAlignment(model.alignment());
  label.setMargin(model.margin());
  label.setFont(model.font());
}
void setUpLike(ListLabel& label, const ListLabel& model) {
  label.setAlignment(model.alignment());
  label.setMargin(model.margin());
  label.setFont(model.font());
}

// Whether any pixel differs from the first: the label drew something.
// The image as RGB32, converted in strips small enough that Qt converts each on this thread:
// it hands larger images to a thread pool, whose hand-over a thread-sanitizer run cannot see.
QImage opaque(const QImage& image) {
  QImage out(image.size(), QImage::Format_RGB32);
  const int rows = std::max(1, 0xFFFF / std::max(1, image.width()));
  for (int y = 0; y < image.height(); y += rows) {
    const QImage strip = image.copy(0, y, image.width(), std::min(rows, image.height() - y))
                             .convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < strip.height(); ++i) {
      std::memcpy(out.scanLine(y + i), strip.constScanLine(i), std::size_t(strip.bytesPerLine()));
    }
  }
  return out;
}

bool inked(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != image.pixel(0, 0)) return true;
  return false;
}

// The area of a widget that its paint events asked it to repaint.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
  QRegion painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

// The size hints of both labels match, and so do their pixels at their hint, with room to spare
// (a half-pixel offset when centred), and cut short (the lines that fit, clipped).
void compareWithPlain(ListLabel& cached, QLabel& plain) {
  QCOMPARE(cached.text(), plain.text());
  QCOMPARE(cached.sizeHint(), plain.sizeHint());
  QCOMPARE(cached.minimumSizeHint(), plain.minimumSizeHint());
  const QSize hint = plain.sizeHint();
  // Cut short, and so narrow that the margins take it all.
  for (const QSize size :
       {hint, hint + QSize(31, 17), QSize(hint.width() - 9, hint.height() / 2 + 3),
        QSize(plain.margin() + 1, hint.height())}) {
    cached.resize(size);
    plain.resize(size);
    const QImage expected = plain.grab().toImage();
    QCOMPARE(cached.grab().toImage(), expected);
    if (size == hint && !plain.text().trimmed().isEmpty()) QVERIFY(inked(expected));
  }
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<FakeWorld> world_;
  std::unique_ptr<Context> ctx_;
  std::unique_ptr<FinderRecorder> finders_;
  std::unique_ptr<MainWindow> window_;

  void build(const std::vector<std::string>& stores = kStores) {
    window_ = std::make_unique<MainWindow>(*ctx_, finders_->task());
    window_->buildControls(stores);
  }

 private slots:
  void init() {
    world_ = std::make_unique<FakeWorld>();
    ctx_ = std::make_unique<Context>();
    ctx_->runtime = world_->runtime();
    finders_ = std::make_unique<FinderRecorder>();
  }
  void cleanup() {
    window_.reset();
    ctx_.reset();
    world_.reset();
    finders_.reset();
  }

  void firstStepGivesHiddenWindowWithLabelsAndQuantity() {
    MainWindow window(*ctx_, finders_->task());
    QVERIFY(!window.isVisible());
    QCOMPARE(window.windowTitle(), QStringLiteral("iPhone12|Mini|Pro|ProMax"));
    QCOMPARE(window.size(), QSize(750, 600));
    QCOMPARE(window.findChild<ListLabel*>("listLabel")->text(), QString());
    QCOMPARE(window.findChild<QLabel*>("noticeLabel")->text(), QStringLiteral("请选择门店和型号"));
    QCOMPARE(window.findChild<QLabel*>("stateLabel")->text(), QStringLiteral("暂停"));
    QCOMPARE(items(window.findChild<QComboBox*>("quantityBox")), QStringList({"1", "2"}));
    QCOMPARE(window.findChild<QComboBox*>("quantityBox")->placeholderText(),
             QStringLiteral("预约台数"));
    QCOMPARE(window.findChild<QComboBox*>("quantityBox")->currentIndex(), -1);
    QVERIFY(ctx_->labels != nullptr);
  }

  void controlTreeInOrderWithTexts() {
    build();
    QBoxLayout* column = window_->findChild<QBoxLayout*>("column");
    QCOMPARE(window_->layout(), column);
    QCOMPARE(column->count(), 6);
    QCOMPARE(widgetAt(column, 0), window_->findChild<QLabel*>("instructionsLabel"));
    QCOMPARE(column->itemAt(1)->layout(), window_->findChild<QBoxLayout*>("selectionRow"));
    QCOMPARE(widgetAt(column, 2), window_->findChild<QLabel*>("noticeLabel"));
    QCOMPARE(widgetAt(column, 3), window_->findChild<ListLabel*>("listLabel"));
    QVERIFY(column->itemAt(4)->spacerItem() != nullptr);
    QVERIFY(column->itemAt(4)->expandingDirections() & Qt::Vertical);
    QCOMPARE(column->itemAt(5)->layout(), window_->findChild<QBoxLayout*>("controlRow"));

    QBoxLayout* selection = window_->findChild<QBoxLayout*>("selectionRow");
    QCOMPARE(widgetAt(selection, 0), window_->findChild<QComboBox*>("storeBox"));
    QCOMPARE(widgetAt(selection, 1), window_->findChild<QComboBox*>("modelBox"));
    QCOMPARE(widgetAt(selection, 2), window_->findChild<QPushButton*>("addButton"));
    QCOMPARE(widgetAt(selection, 3), window_->findChild<QPushButton*>("clearButton"));
    QCOMPARE(window_->findChild<QPushButton*>("addButton")->text(), QStringLiteral("添加"));
    QCOMPARE(window_->findChild<QPushButton*>("clearButton")->text(), QStringLiteral("清空"));

    QBoxLayout* controls = window_->findChild<QBoxLayout*>("controlRow");
    const QList<QWidget*> expected = {window_->findChild<QComboBox*>("quantityBox"),
                                      window_->findChild<QPushButton*>("startButton"),
                                      window_->findChild<QPushButton*>("pauseButton"),
                                      window_->findChild<QPushButton*>("codeButton_iphone12mini"),
                                      window_->findChild<QPushButton*>("codeButton_iphone12"),
                                      window_->findChild<QPushButton*>("codeButton_iphone12pro"),
                                      window_->findChild<QPushButton*>("codeButton_iphone12promax"),
                                      window_->findChild<QPushButton*>("exitButton")};
    for (int i = 0; i < expected.size(); ++i) QCOMPARE(widgetAt(controls, i), expected[i]);
    QVERIFY(controls->itemAt(8)->spacerItem() != nullptr);
    QVERIFY(controls->itemAt(8)->expandingDirections() & Qt::Horizontal);
    QCOMPARE(widgetAt(controls, 9), window_->findChild<QLabel*>("statusCaption"));
    QCOMPARE(widgetAt(controls, 10), window_->findChild<QLabel*>("stateLabel"));
    QCOMPARE(controls->count(), 11);

    const QStringList captions = {"开始",        "暂停",         "12mini注册码", "12注册码",
                                  "12Pro注册码", "ProMax注册码", "退出"};
    for (int i = 0; i < captions.size(); ++i) {
      QCOMPARE(static_cast<QPushButton*>(widgetAt(controls, i + 1))->text(), captions[i]);
    }
    QCOMPARE(window_->findChild<QLabel*>("statusCaption")->text(), QStringLiteral("状态: "));
    QCOMPARE(window_->findChild<QLabel*>("instructionsLabel")->text(),
             QStringLiteral("1.首次运行请先获取Apple注册码，确保能正确打开网页\n"
                            "2.选择门店和型号，点击添加按钮\n3.点击开始\n"
                            "4.匹配到之后会直接进入门店预购页面，输入注册码选择预约时间即可"));

    QCOMPARE(items(window_->findChild<QComboBox*>("storeBox")),
             QStringList({"R388-北京 三里屯", "R359-上海 南京东路", "R<b>1</b>-城市 <i>店</i>"}));
    QCOMPARE(window_->findChild<QComboBox*>("modelBox")->count(), 54);
    QCOMPARE(window_->findChild<QComboBox*>("modelBox")->itemText(0),
             QStringLiteral("iphone12mini 64gb 黑色-MG7Y3CH/A"));
    QCOMPARE(window_->findChild<QComboBox*>("modelBox")->itemText(53),
             QStringLiteral("iphone12promax 512gb 海蓝色-MGCE3CH/A"));
    for (QComboBox* box :
         {window_->findChild<QComboBox*>("storeBox"), window_->findChild<QComboBox*>("modelBox")}) {
      QCOMPARE(box->placeholderText(), QStringLiteral("(Select one)"));
      QCOMPARE(box->currentIndex(), -1);
      QCOMPARE(box->currentText(), QString());
    }
    // Every label shows plain text, never markup, left-aligned and unwrapped.
    for (QLabel* label : window_->findChildren<QLabel*>()) {
      QCOMPARE(label->textFormat(), Qt::PlainText);
      QVERIFY(!label->wordWrap());
      QVERIFY(label->alignment() & Qt::AlignLeft);
    }
    QCOMPARE(window_->findChildren<QLabel*>().size(), 4);
    QVERIFY(window_->findChild<ListLabel*>("listLabel")->alignment() & Qt::AlignLeft);
    QCOMPARE(window_->findChildren<QComboBox*>().size(), 3);
    QCOMPARE(window_->findChildren<QPushButton*>().size(), 9);
  }

  void emptyStoreDocumentGivesEmptyStoreList() {
    world_->setDocument(std::string(FakeWorld::kBase) + "A/stores.json",
                        FetchResult{R"({"stores": []})", {}});
    build(stores(*ctx_));
    QCOMPARE(window_->findChild<QComboBox*>("storeBox")->count(), 0);
    QCOMPARE(window_->findChild<QComboBox*>("storeBox")->placeholderText(),
             QStringLiteral("(Select one)"));
    choose(window_->findChild<QComboBox*>("modelBox"), 0);
    QTest::mouseClick(window_->findChild<QPushButton*>("addButton"), Qt::LeftButton);
    QVERIFY(ctx_->watchList.empty());
  }

  void dropDownsSetTheSelectedTextsOnEveryChoice() {
    build();
    QCOMPARE(ctx_->selectedQuantity.get(), std::string());
    choose(window_->findChild<QComboBox*>("storeBox"), 1);
    QCOMPARE(ctx_->selectedStore.get(), std::string("R359-上海 南京东路"));
    QCOMPARE(window_->findChild<QComboBox*>("storeBox")->currentText(),
             QStringLiteral("R359-上海 南京东路"));
    // The same option again runs the handler again.
    ctx_->selectedStore.set("");
    choose(window_->findChild<QComboBox*>("storeBox"), 1);
    QCOMPARE(ctx_->selectedStore.get(), std::string("R359-上海 南京东路"));

    choose(window_->findChild<QComboBox*>("modelBox"), 53);
    QCOMPARE(ctx_->selectedModel.get(), std::string("iphone12promax 512gb 海蓝色-MGCE3CH/A"));
    choose(window_->findChild<QComboBox*>("quantityBox"), 1);
    QCOMPARE(ctx_->selectedQuantity.get(), std::string("2"));
    choose(window_->findChild<QComboBox*>("quantityBox"), 0);
    QCOMPARE(ctx_->selectedQuantity.get(), std::string("1"));
  }

  void startRefusedWithEmptyWatchList() {
    build();
    QTest::mouseClick(window_->findChild<QPushButton*>("startButton"), Qt::LeftButton);
    QTRY_COMPARE(window_->findChild<QLabel*>("noticeLabel")->text(),
                 QStringLiteral("请添加要监听的门店和型号"));
    QCOMPARE(window_->findChild<QLabel*>("stateLabel")->text(), QStringLiteral("暂停"));
    QVERIFY(!ctx_->listening);
  }

  // The buttons reach their handlers and the labels show what the handlers set; the rules of
  // Start, Pause and Clear themselves are the watch list's and the monitor's tests'.
  void startPauseAndClearAreWired() {
    build();
    auto* list = window_->findChild<ListLabel*>("listLabel");
    auto* state = window_->findChild<QLabel*>("stateLabel");
    choose(window_->findChild<QComboBox*>("storeBox"), 0);
    choose(window_->findChild<QComboBox*>("modelBox"), 0);
    QTest::mouseClick(window_->findChild<QPushButton*>("addButton"), Qt::LeftButton);
    QTRY_COMPARE(list->text(), QStringLiteral("北京 三里屯 iphone12mini 64gb 黑色"));
    QVERIFY(!ctx_->watchList.empty());

    QTest::mouseClick(window_->findChild<QPushButton*>("startButton"), Qt::LeftButton);
    QVERIFY(ctx_->listening);
    QTRY_COMPARE(state->text(), QStringLiteral("监听中"));

    QTest::mouseClick(window_->findChild<QPushButton*>("pauseButton"), Qt::LeftButton);
    QVERIFY(!ctx_->listening);
    QTRY_COMPARE(state->text(), QStringLiteral("暂停"));

    QTest::mouseClick(window_->findChild<QPushButton*>("clearButton"), Qt::LeftButton);
    QVERIFY(ctx_->watchList.empty());
    QTRY_COMPARE(list->text(), QString());
  }

  void labelTextsFromOtherThreadsArriveInOrder() {
    build();
    std::thread writer([this] {
      for (int i = 0; i < 200; ++i) ctx_->labels->setList("第" + std::to_string(i) + "行");
      ctx_->labels->setNotice("已匹配到: 北京 三里屯 iphone12 64gb 黑色");
      ctx_->labels->setState("暂停");
    });
    writer.join();
    QTRY_COMPARE(window_->findChild<QLabel*>("noticeLabel")->text(),
                 QStringLiteral("已匹配到: 北京 三里屯 iphone12 64gb 黑色"));
    QCOMPARE(window_->findChild<ListLabel*>("listLabel")->text(), QStringLiteral("第199行"));
    // Markup from a store name stays text.
    ctx_->labels->setNotice("<b>R1</b>");
    QTRY_COMPARE(window_->findChild<QLabel*>("noticeLabel")->text(), QStringLiteral("<b>R1</b>"));
    QCOMPARE(window_->findChild<QLabel*>("noticeLabel")->textFormat(), Qt::PlainText);
  }

  void eachCodeButtonPressStartsItsOwnTask() {
    build();
    finders_->expectedAtOnce = 3;
    for (int i = 0; i < 3; ++i)
      QTest::mouseClick(window_->findChild<QPushButton*>("codeButton_iphone12"), Qt::LeftButton);
    QVERIFY(finders_->waitFinished(3));
    {
      std::lock_guard lock(finders_->mutex);
      QCOMPARE(finders_->keys, std::vector<std::string>(3, "iphone12"));
      QCOMPARE(finders_->peak, 3);  // all three at once
      for (auto id : finders_->threads) QVERIFY(id != std::this_thread::get_id());
      finders_->keys.clear();
      finders_->expectedAtOnce = 1;
      finders_->arrived = 0;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      const QString name = QStringLiteral("codeButton_") + QString::fromUtf8(kModelKeys[i].data());
      QTest::mouseClick(window_->findChild<QPushButton*>(name), Qt::LeftButton);
      QVERIFY(finders_->waitFinished(4 + static_cast<int>(i)));
    }
    std::lock_guard lock(finders_->mutex);
    QCOMPARE(finders_->keys, std::vector<std::string>(
                                 {"iphone12mini", "iphone12", "iphone12pro", "iphone12promax"}));
  }

  void exitQuitsTheEventLoop() {
    build();
    bool quit = false;
    auto connection = connect(qApp, &QCoreApplication::aboutToQuit, [&] { quit = true; });
    QTimer::singleShot(0, window_->findChild<QPushButton*>("exitButton"), [this] {
      QTest::mouseClick(window_->findChild<QPushButton*>("exitButton"), Qt::LeftButton);
    });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(7); });
    const int code = QCoreApplication::exec();
    disconnect(connection);
    QCOMPARE(code, 0);
    QVERIFY(quit);
  }

  void openListStaysInsideTheWindow() {
    build();
    // Wholly on the screen, wherever the window manager would put it: a list never runs past
    // the screen's edge, which is not what this is about.
    window_->move(window_->screen()->availableGeometry().topLeft());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    const QRect area(window_->mapToGlobal(QPoint(0, 0)), window_->size());
    for (QComboBox* box :
         {window_->findChild<QComboBox*>("modelBox"), window_->findChild<QComboBox*>("quantityBox"),
          window_->findChild<QComboBox*>("storeBox")}) {
      box->showPopup();
      QWidget* list = box->view()->window();
      QTRY_VERIFY(list->isVisible());
      const QRect g = list->geometry();
      QVERIFY2(area.contains(g), qPrintable(box->objectName()));
      QVERIFY(g.width() >= box->width());
      if (box == window_->findChild<QComboBox*>("modelBox")) {
        // 54 options do not fit: the list fills the window's height and scrolls.
        QCOMPARE(g.height(), area.height());
        QVERIFY(box->view()->verticalScrollBar()->isVisible());
      } else {
        QCOMPARE(g.left(), box->mapToGlobal(QPoint(0, 0)).x());
      }
      box->hidePopup();
    }
  }

  void listLabelDrawsAndSizesAsAPlainLabel_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("emptied") << report(7) << QString();
    QTest::newRow("one line") << QString() << QStringLiteral("北京 三里屯 iphone12 64gb 黑色");
    QTest::newRow("report, next pass") << report(7) << report(8);
    QTest::newRow("report, next minute") << report(59) << report(60);
    QTest::newRow("watch list after a report") << report(7) << watchLabels();
    QStringList mixed = report(8).split(u'\n');
    mixed.resize(20);
    mixed << report(8, "R359-上海 南京东路").split(u'\n').mid(30);
    QTest::newRow("lines changed in part") << report(7) << mixed.join(u'\n');
    // Characters beyond the text face: drawn from a fallback face (which changes a line's
    // height) or as missing glyphs; a full-width comma and an ideographic blank.
    QTest::newRow("CJK") << report(7)
                         << QStringLiteral(
                                "2020-11-05 09:03:08 北京 三里屯 iphone12 64gb 黑色无货\n"
                                "喆啡 𠀀𠀁 店，€ 5 ə\n"
                                "深圳　益田假日广场 iphone12pro 128gb 海蓝色无货\n");
    QTest::newRow("blanks") << QStringLiteral("  a b  \n")
                            << QStringLiteral("  a  b 三里屯   \n\n c d\r\n\n  \n北京  ");
    // Glyphs that reach past their advance (from the fallback face) at the ends of lines.
    QTest::newRow("overhang") << QString() << QStringLiteral("ƒ ʃ\n北");
    QTest::newRow("overhang, last line") << QString() << QStringLiteral("北\nƒ ʃ");
    QTest::newRow("overhang before blanks") << QString() << QStringLiteral("ƒ  \n");
    QTest::newRow("tab") << QString() << QStringLiteral("北京\t三里屯");
    QTest::newRow("markup and ampersands") << QString() << QStringLiteral("<b>R1</b> & &&x\n&");
    QTest::newRow("right to left") << report(7) << QStringLiteral("שלום עולם 1\nabc אב");
  }

  // The list label shows a text exactly as the plain label it replaces would, also after a text
  // it partly shared, in the window and at other sizes.
  void listLabelDrawsAndSizesAsAPlainLabel() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    build();
    auto* shown = window_->findChild<ListLabel*>("listLabel");
    QVERIFY(shown != nullptr);

    ListLabel cached;
    QLabel plain;
    setUpLike(cached, *shown);
    setUpLike(plain, *shown);
    const auto twoTexts = [&](auto& label) {
      label.setText(before);
      label.sizeHint();
      label.grab();
      label.setText(after);
    };
    twoTexts(cached);
    twoTexts(plain);
    twoTexts(*shown);
    compareWithPlain(cached, plain);
    if (QTest::currentTestFailed()) return;

    // The window's own label, at the size the layout gives it.
    window_->layout()->activate();
    QCOMPARE(shown->sizeHint(), plain.sizeHint());
    plain.resize(shown->size());
    QCOMPARE(opaque(shown->grab().toImage()), opaque(plain.grab().toImage()));
  }

  void listLabelLaysOutOnlyWhatChanged() {
    build();
    ListLabel label;
    setUpLike(label, *window_->findChild<ListLabel*>("listLabel"));
    label.setText(report(7));
    label.sizeHint();
    const qsizetype kept = label.cachedPieces();
    const qsizetype laidOut = label.piecesLaidOut();
    QVERIFY(kept > 1);

    // The next pass changes the time stamp alone; measuring and drawing it, twice, lays out
    // nothing else.
    label.setText(report(8));
    for (int i = 0; i < 2; ++i) {
      label.sizeHint();
      label.minimumSizeHint();
      label.grab();
    }
    QCOMPARE(label.piecesLaidOut(), laidOut + 1);
    QCOMPARE(label.cachedPieces(), kept);

    // A long run keeps only what the current text uses.
    for (int seconds = 9; seconds < 9 + 600; ++seconds) {
      label.setText(report(seconds));
      label.sizeHint();
    }
    QCOMPARE(label.cachedPieces(), kept);
    label.setText(QStringLiteral("北京 三里屯"));
    QCOMPARE(label.cachedPieces(), 2);
    label.clear();
    QCOMPARE(label.cachedPieces(), 0);

    // Another font lays the text out again, in that font.
    QLabel plain;
    setUpLike(plain, label);
    label.setText(report(8));
    plain.setText(report(8));
    label.sizeHint();
    QFont larger = label.font();
    larger.setPixelSize(23);
    label.setFont(larger);
    plain.setFont(larger);
    compareWithPlain(label, plain);
  }

  // A pass that changes only the time stamps repaints only where they stand; Qt keeps the rest
  // of the label as it was drawn.
  void listLabelRepaintsOnlyWhatChanged() {
    build();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    auto* list = window_->findChild<ListLabel*>("listLabel");
    PaintRecorder paints(list);
    list->setText(report(7, kStore, kFittingWatches));
    QTRY_VERIFY(!paints.painted.isEmpty());
    QTest::qWait(50);  // the layout and the window's repaint that the new size asks for
    QCOMPARE(list->height(), list->sizeHint().height());

    struct Case {
      QString text, unchanged, changed;
    };
    for (const Case& c : std::vector<Case>{
             // The next second: only the time of day.
             {report(8, kStore, kFittingWatches), "2020-11-05 ", "09:00:08"},
             // The next minute: the time of day again.
             {report(60, kStore, kFittingWatches), "2020-11-05 ", "09:01:00"},
         }) {
      paints.painted = QRegion();
      list->setText(c.text);
      QTRY_VERIFY(!paints.painted.isEmpty());
      QTest::qWait(50);
      const QRect painted = paints.painted.boundingRect();
      // The column of the time stamps, with a pixel or two for the glyphs' edges.
      const QFontMetricsF metrics(list->font());
      const qreal left = list->margin() + metrics.horizontalAdvance(c.unchanged);
      const qreal right = left + metrics.horizontalAdvance(c.changed + " ");
      QVERIFY2(painted.left() >= left - 4 && painted.right() <= right + 4,
               qPrintable(QStringLiteral("%1: painted x %2 to %3, the stamps' column %4 to %5")
                              .arg(c.changed)
                              .arg(painted.left())
                              .arg(painted.right())
                              .arg(left)
                              .arg(right)));
      // Every line's stamp, from the first line to the last (the report ends with a line
      // break, so an empty line follows it).
      QVERIFY(painted.top() <= list->margin() + 2);
      QVERIFY(painted.bottom() >= list->height() - list->margin() - 2 * metrics.height());
    }

    // A text that changes one line repaints that line alone.
    QStringList lines = report(60, kStore, kFittingWatches).split(u'\n');
    lines[20] = QStringLiteral("2020-11-05 09:01:00 上海 南京东路 iphone12 64gb 黑色无货");
    paints.painted = QRegion();
    list->setText(lines.join(u'\n'));
    QTRY_VERIFY(!paints.painted.isEmpty());
    QTest::qWait(50);
    const QRect painted = paints.painted.boundingRect();
    QVERIFY2(painted.height() < 3 * QFontMetrics(list->font()).height(),
             qPrintable(QString::number(painted.height())));
  }

  // On screen the window shows exactly what it would show with a plain label: from pass to
  // pass, after texts that change its size, lines or overhang, after another widget covered part
  // of it, and at another colour.
  void listLabelOnScreenShowsWhatAPlainLabelWould() {
    build();
    const ListLabel* model = window_->findChild<ListLabel*>("listLabel");
    auto* cached = new ListLabel;
    auto* plain = new QLabel;
    setUpLike(*cached, *model);
    setUpLike(*plain, *model);
    // Side by side and small enough for a screen at 150 %, where the screen's own pixels are
    // what a grab reads.
    QWidget cachedWindow, plainWindow;
    int left = 0;
    for (auto [window, label] : {std::pair<QWidget*, QWidget*>{&cachedWindow, cached},
                                 std::pair<QWidget*, QWidget*>{&plainWindow, plain}}) {
      label->setObjectName(QStringLiteral("shownLabel"));
      auto* box = new QVBoxLayout(window);
      box->setContentsMargins(3, 5, 0, 0);
      box->addWidget(label, 0, Qt::AlignLeft | Qt::AlignTop);
      box->addStretch();
      // A widget that covers part of the label now and then.
      auto* cover = new QWidget(window);
      cover->setObjectName(QStringLiteral("cover"));
      cover->setAutoFillBackground(true);
      QPalette red = cover->palette();
      red.setColor(QPalette::Window, Qt::red);
      cover->setPalette(red);
      cover->setGeometry(40, 30, 120, 50);
      cover->hide();
      window->resize(560, 380);
      window->move(left, 0);
      left += 600;
      window->show();
      QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    const auto onScreen = [](QWidget& window) {
      QCoreApplication::sendPostedEvents();  // the layout, then the paint, as in the program
      QCoreApplication::sendPostedEvents();
      return opaque(window.screen()->grabWindow(window.winId()).toImage());
    };
    // The first lines of a text; those that do not fit are cut off at the bottom.
    const auto show = [&](const QString& whole) {
      const QString text = whole.split(u'\n').mid(0, 24).join(u'\n');
      cached->setText(text);
      plain->setText(text);
      return onScreen(cachedWindow) == onScreen(plainWindow);
    };

    QVERIFY(show(report(7)));
    QVERIFY(inked(onScreen(cachedWindow)));
    QVERIFY(show(report(8)));

    QStringList mixed = report(9).split(u'\n');
    mixed.resize(10);
    mixed << report(9, "R359-上海 南京东路").split(u'\n').mid(30);
    for (const QString& text : {mixed.join(u'\n'), report(10), QStringLiteral("ƒ ʃ\n北 ƒ\nʃ"),
                                report(11), QStringLiteral("北京 三里屯\n喆啡 𠀀𠀁 店，€ 5 ə"),
                                report(12), watchLabels(), report(13)}) {
      QVERIFY2(show(text), qPrintable(text.left(40)));
    }

    QVERIFY(show(report(14)));
    for (QWidget* window : {&cachedWindow, &plainWindow}) {
      window->findChild<QWidget*>("cover")->show();
      window->findChild<QWidget*>("cover")->raise();
      onScreen(*window);  // drawn over the label, which is not told
      window->findChild<QWidget*>("cover")->hide();
    }
    QVERIFY(show(report(14)));
    QVERIFY(show(report(15)));
    // The same with a strip a few rows high.
    for (QWidget* window : {&cachedWindow, &plainWindow}) {
      QWidget* cover = window->findChild<QWidget*>("cover");
      QWidget* label = window->findChild<QWidget*>("shownLabel");
      cover->setGeometry(label->x() + 10, label->y() + 17, 200, 6);
      cover->show();
      cover->raise();
      onScreen(*window);
      cover->hide();
    }
    QVERIFY(show(report(15)));

    for (QWidget* label : {static_cast<QWidget*>(cached), static_cast<QWidget*>(plain)}) {
      QPalette other = label->palette();
      other.setColor(QPalette::WindowText, QColor(0x33, 0xcc, 0x99));
      label->setPalette(other);
    }
    QVERIFY(show(report(16)));
    QVERIFY(show(report(17)));

    // The window grows, which gives it new pixels, and the label stays where it was.
    const QRect before = cached->geometry();
    for (QWidget* window : {&cachedWindow, &plainWindow}) window->resize(580, 400);
    QVERIFY(show(report(17)));
    QCOMPARE(cached->geometry(), before);
    QVERIFY(show(report(18)));
  }

  void layoutPlacesRowsAndGrowsWithContent() {
    build();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QVERIFY(window_->width() >= 750);
    QVERIFY(window_->height() >= 600);
    // A run at another display scale (the Windows tests' 150 % prefix) names it, so that the
    // checks below, in logical pixels, are known to have run at that scale.
    if (const QByteArray scale = qgetenv("DORRIN_EXPECT_SCALE"); !scale.isEmpty()) {
      QCOMPARE(window_->devicePixelRatioF(), scale.toDouble());
    }
    const int pad = themeTable::kPadding;

    const QRect controls = window_->findChild<QBoxLayout*>("controlRow")->geometry();
    QCOMPARE(controls.bottom(), window_->height() - 1 - pad);
    QCOMPARE(window_->findChild<QLabel*>("instructionsLabel")->geometry().top(), pad);
    QCOMPARE(window_->findChild<QLabel*>("instructionsLabel")->geometry().left(), pad);
    QCOMPARE(window_->findChild<ListLabel*>("listLabel")->geometry().top(),
             window_->findChild<QLabel*>("noticeLabel")->geometry().bottom() + 1 + pad);
    const QRect state = window_->findChild<QLabel*>("stateLabel")->geometry();
    QCOMPARE(state.right(), window_->width() - 1 - pad);
    QCOMPARE(window_->findChild<QLabel*>("statusCaption")->geometry().right() + 1 + pad,
             state.left());
    // Controls of a row sit at their smallest widths, next to each other.
    QCOMPARE(window_->findChild<QComboBox*>("storeBox")->width(),
             window_->findChild<QComboBox*>("storeBox")->sizeHint().width());
    QCOMPARE(window_->findChild<QComboBox*>("modelBox")->geometry().left(),
             window_->findChild<QComboBox*>("storeBox")->geometry().right() + 1 + pad);
    QCOMPARE(window_->findChild<QPushButton*>("startButton")->geometry().left(),
             window_->findChild<QComboBox*>("quantityBox")->geometry().right() + 1 + pad);
    // A drop-down is at least as wide as its widest option.
    const QFontMetrics metrics(window_->findChild<QComboBox*>("modelBox")->font());
    QVERIFY(window_->findChild<QComboBox*>("modelBox")->width() >
            metrics.horizontalAdvance(QStringLiteral("iphone12promax 512gb 海蓝色-MGCE3CH/A")));

    // Not below the size of the content.
    window_->resize(100, 100);
    QTest::qWait(0);
    QVERIFY(window_->width() >= window_->minimumSizeHint().width());
    QVERIFY(window_->height() >= window_->minimumSizeHint().height());
    QVERIFY(window_->minimumSizeHint().width() > 100);

    // Many lines in the list make the window grow so that every line and the control row show.
    window_->resize(750, 600);
    ctx_->labels->setList(report(7, kStore, kFittingWatches).toStdString());
    QTRY_VERIFY(window_->height() > 600);
    auto* list = window_->findChild<ListLabel*>("listLabel");
    QTRY_VERIFY(list->geometry().bottom() <
                window_->findChild<QBoxLayout*>("controlRow")->geometry().top());
    QCOMPARE(list->height(), list->sizeHint().height());
    QCOMPARE(window_->findChild<QBoxLayout*>("controlRow")->geometry().bottom(),
             window_->height() - 1 - pad);
  }

  // Content larger than the screen, as hostile service data gives it (a link of a 70,000
  // character store number, a store name of many lines): the window grows up to the screen's
  // available area and no further, the labels keep their whole texts, and every other control
  // keeps its size, at the bottom of the window.
  void windowGrowsNoFurtherThanTheScreen_data() {
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("list");
    const QString link =
        QStringLiteral("https://127.0.0.1/CN/zh_CN/reserve/H?quantity=2&anchor-store=") +
        QString(70000, u'8') + QStringLiteral("&store=") + QString(70000, u'8') +
        QStringLiteral("&partNumber=MG8E3CH/A&plan=unlocked");
    const QString failure = QStringLiteral("打开网页失败，请自行手动操作\n") + link;
    QTest::newRow("140 KB link") << failure << QString();
    QTest::newRow("140 KB link, full list") << failure << report(7);
    QTest::newRow("1 MB notice") << QString(1 << 20, u'8') << QString();
    QTest::newRow("lines in the notice") << QString(20000, u'\n') << QString();
    QTest::newRow("1 MB list") << QString() << QString(1 << 19, u'北');
    QTest::newRow("1 MB of lines in the list") << QString() << QString(1 << 20, u'\n');
  }
  void windowGrowsNoFurtherThanTheScreen() {
    QFETCH(QString, notice);
    QFETCH(QString, list);
    build();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    auto* noticeLabel = window_->findChild<QLabel*>("noticeLabel");
    auto* listLabel = window_->findChild<ListLabel*>("listLabel");
    auto* controls = window_->findChild<QBoxLayout*>("controlRow");
    const int controlsHeight = controls->geometry().height();
    const QSize before = window_->size();
    const QSize screen = window_->screen()->availableGeometry().size();

    QElapsedTimer clock;
    clock.start();
    noticeLabel->setText(notice);
    listLabel->setText(list);
    QTest::qWait(50);
    // The window answers: it lays out and draws once more.
    window_->repaint();
    qInfo("%s: set, laid out and drawn in %lld ms", QTest::currentDataTag(),
          static_cast<long long>(clock.elapsed()));

    QCOMPARE(noticeLabel->text(), notice);
    QCOMPARE(listLabel->text(), list);
    QVERIFY2(window_->width() <= screen.width() && window_->height() <= screen.height(),
             qPrintable(QStringLiteral("%1 by %2").arg(window_->width()).arg(window_->height())));
    QVERIFY(window_->frameGeometry().width() <= screen.width());
    QVERIFY(window_->frameGeometry().height() <= screen.height());
    QCOMPARE(controls->geometry().height(), controlsHeight);
    QCOMPARE(controls->geometry().bottom(), window_->height() - 1 - themeTable::kPadding);
    QCOMPARE(window_->findChild<QPushButton*>("startButton")->size(),
             window_->findChild<QPushButton*>("startButton")->sizeHint());

    // Back to a short text, the window takes its content's size again.
    noticeLabel->setText(QStringLiteral("请选择门店和型号"));
    listLabel->setText(QString());
    QCoreApplication::sendPostedEvents();
    window_->resize(before);
    QCOMPARE(window_->size(), before);
  }
};

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() { return QT_TEST_WATCHDOG_TSAN_SUPPRESSIONS; }
#endif

int main(int argc, char** argv) {
  QGuiApplication::setDesktopSettingsAware(false);
  QApplication app(argc, argv);
  installTheme();
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "gui_main_window_test.moc"
