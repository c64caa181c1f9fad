// The window from the keyboard alone: Tab order, buttons pressed by keys, drop-downs chosen by
// keys, and no focus from the mouse.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "fakes.h"
#include "gui_test_main.h"
#include "main.h"
#include "watch_list.h"

using namespace dorrin;
using dorrin::testing::FakeWorld;

namespace {

const std::vector<std::string> kStores = {"R388-北京 三里屯", "R359-上海 南京东路",
                                          "R409-深圳 深圳益田假日广场"};

// Every control in reading order: row by row, left to right.
const QStringList kReadingOrder = {"storeBox",
                                   "modelBox",
                                   "addButton",
                                   "clearButton",
                                   "quantityBox",
                                   "startButton",
                                   "pauseButton",
                                   "codeButton_iphone12mini",
                                   "codeButton_iphone12",
                                   "codeButton_iphone12pro",
                                   "codeButton_iphone12promax",
                                   "exitButton"};

QString focusName() {
  QWidget* w = QApplication::focusWidget();
  return w ? w->objectName() : QStringLiteral("(none)");
}

}  // namespace

class KeyboardTest : public QObject {
  Q_OBJECT

  std::unique_ptr<FakeWorld> world_;
  std::unique_ptr<Context> ctx_;
  std::unique_ptr<MainWindow> window_;

  template <typename T = QWidget>
  T* child(const QString& name) const {
    return window_->findChild<T*>(name);
  }
  QComboBox* box(const char* name) const { return child<QComboBox>(QString::fromLatin1(name)); }

  // Keys go where a user's would: to the focused widget, or the window when nothing has focus.
  static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key(key), modifiers);
  }
  // Clicks option `row` of the open list. The list takes no release of a button before a
  // double-click's time has passed since it opened, so the click waits that long.
  static void clickOption(QComboBox* box, int row) {
    QAbstractItemView* view = box->view();
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QRect item = view->visualRect(view->model()->index(row, 0));
    // Onto the option first, as a hand does: the move ends the list's guard against the release
    // of the click that opened it, which a busy Windows may leave running past the wait.
    QTest::mouseMove(view->viewport(), item.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
  }
  // Tabs forward until `name` has the focus.
  void tabTo(const QString& name) {
    for (int i = 0; i <= kReadingOrder.size() && focusName() != name; ++i) press(Qt::Key_Tab);
    QCOMPARE(focusName(), name);
  }

 private slots:
  void init() {
    world_ = std::make_unique<FakeWorld>();
    ctx_ = std::make_unique<Context>();
    ctx_->runtime = world_->runtime();
    window_ = std::make_unique<MainWindow>(*ctx_, [](Context&, const std::string&) {});
    window_->buildControls(kStores);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }
  void cleanup() {
    window_.reset();
    ctx_.reset();
    world_.reset();
  }

  // Nothing is focused when the window opens; Tab visits the twelve controls in reading order
  // and comes round again, Shift+Tab the other way.
  void tabMovesThroughTheControlsInReadingOrder() {
    for (const QString& name : kReadingOrder) QVERIFY(focusName() != name);
    QStringList forward;
    for (int i = 0; i < kReadingOrder.size(); ++i) {
      press(Qt::Key_Tab);
      forward << focusName();
    }
    QCOMPARE(forward, kReadingOrder);
    press(Qt::Key_Tab);
    QCOMPARE(focusName(), kReadingOrder.first());

    QStringList backward;
    for (int i = 0; i < kReadingOrder.size(); ++i) {
      press(Qt::Key_Backtab, Qt::ShiftModifier);
      backward.prepend(focusName());
    }
    QCOMPARE(backward, kReadingOrder);
    QCOMPARE(focusName(), kReadingOrder.first());
  }

  // A click on any control, a choice made in an open list by the mouse included, gives no
  // control the focus.
  void clickGivesNoFocus() {
    const QWidget* before = QApplication::focusWidget();
    for (const QString& name : kReadingOrder) {
      if (name == QLatin1String("exitButton")) continue;  // would quit
      QWidget* w = child(name);
      QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
      if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QTRY_VERIFY(combo->view()->isVisible());
#ifdef Q_OS_WIN
        // Under Wine, beside the other window tests, a click in the first open list may close it
        // with no choice; there the list is closed by the program, and the choice by mouse is
        // checked on Linux.
        combo->hidePopup();
        QTRY_VERIFY(!combo->view()->isVisible());
#else
        clickOption(combo, 1);
        QTRY_VERIFY(!combo->view()->isVisible());
        QVERIFY2(combo->currentIndex() == 1, qPrintable(name));
#endif
      }
      QCOMPARE(QApplication::focusWidget(), before);
      QVERIFY2(!w->hasFocus(), qPrintable(name));
    }
#ifndef Q_OS_WIN
    QCOMPARE(ctx_->selectedStore.get(), kStores[1]);
#endif
  }

  // Space, Return and Enter each press the focused button once, through its click handler.
  void spaceAndEnterPressTheFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
  }
  void spaceAndEnterPressTheFocusedButton() {
    QFETCH(int, key);
    auto* start = child<QPushButton>("startButton");
    QSignalSpy clicks(start, &QPushButton::clicked);
    tabTo(QStringLiteral("startButton"));
    press(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(clicks.count(), 1);
    // Start's handler with an empty watch list.
    QTRY_COMPARE(child<QLabel>("noticeLabel")->text(), QStringLiteral("请添加要监听的门店和型号"));
    QCOMPARE(focusName(), QStringLiteral("startButton"));
  }

  // On a closed drop-down, Down and Up choose the next and previous option and run the handler
  // as a click on the option does; the list stays closed.
  void arrowsOnAClosedDropDownChoose() {
    tabTo(QStringLiteral("storeBox"));
    QComboBox* store = box("storeBox");
    const struct {
      int key;
      int row;
    } steps[] = {{Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}};
    for (const auto& step : steps) {
      ctx_->selectedStore.set("");
      press(step.key);
      QCOMPARE(store->currentIndex(), step.row);
      QCOMPARE(ctx_->selectedStore.get(), kStores[std::size_t(step.row)]);
      QVERIFY(!store->view()->isVisible());
    }
  }

  // Alt+Down, F4 and Space open the list; Escape closes it without a choice.
  void keysOpenTheListAndEscapeClosesIt_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier);
    QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
  }
  void keysOpenTheListAndEscapeClosesIt() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    tabTo(QStringLiteral("quantityBox"));
    QComboBox* quantity = box("quantityBox");
    press(key, Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(quantity->view()->isVisible());
    press(Qt::Key_Down);
    press(Qt::Key_Escape);
    QTRY_VERIFY(!quantity->view()->isVisible());
    QCOMPARE(quantity->currentIndex(), -1);
    QCOMPARE(ctx_->selectedQuantity.get(), std::string());
    QCOMPARE(focusName(), QStringLiteral("quantityBox"));
  }

  // In the open list the keys move the highlight; Enter chooses it, runs the handler even for
  // the option already shown, and closes the list, which stayed inside the window.
  void keysInTheOpenListMoveAndChoose() {
    window_->move(window_->screen()->availableGeometry().topLeft());
    tabTo(QStringLiteral("modelBox"));
    QComboBox* model = box("modelBox");
    QAbstractItemView* view = model->view();
    press(Qt::Key_F4);
    QTRY_VERIFY(view->isVisible());
    const QRect area(window_->mapToGlobal(QPoint(0, 0)), window_->size());
    QVERIFY(area.contains(view->window()->geometry()));

    const auto row = [view] { return view->currentIndex().row(); };
    press(Qt::Key_End);
    QCOMPARE(row(), 53);
    press(Qt::Key_Home);
    QCOMPARE(row(), 0);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    QCOMPARE(row(), 2);
    press(Qt::Key_Up);
    QCOMPARE(row(), 1);
    press(Qt::Key_PageDown);
    const int pageDown = row();
    QVERIFY2(pageDown > 2 && pageDown <= 53, qPrintable(QString::number(pageDown)));
    press(Qt::Key_PageUp);
    QVERIFY(row() < pageDown);
    press(Qt::Key_End);
    press(Qt::Key_Up);
    QCOMPARE(row(), 52);
    QCOMPARE(model->currentIndex(), -1);  // moving chooses nothing
    QCOMPARE(ctx_->selectedModel.get(), std::string());

    press(Qt::Key_Return);
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(model->currentIndex(), 52);
    const std::string chosen = model->itemText(52).toStdString();
    QCOMPARE(ctx_->selectedModel.get(), chosen);
    QCOMPARE(focusName(), QStringLiteral("modelBox"));

    // The same option again: the handler runs again.
    ctx_->selectedModel.set("");
    press(Qt::Key_Down, Qt::AltModifier);
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(row(), 52);
    press(Qt::Key_Return);
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(ctx_->selectedModel.get(), chosen);
  }

  // The keys alone add a watch and start: a store and a model by arrows, Add by Space, a
  // quantity, Start by Enter.
  void keysAloneAddAWatchAndStart() {
    tabTo(QStringLiteral("storeBox"));
    press(Qt::Key_Down);
    press(Qt::Key_Tab);
    press(Qt::Key_Down);
    press(Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("addButton"));
    press(Qt::Key_Space);
    QCOMPARE(getValues(*ctx_->watchList.snapshot()),
             std::vector<std::string>({"北京 三里屯 iphone12mini 64gb 黑色"}));
    tabTo(QStringLiteral("quantityBox"));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    QCOMPARE(ctx_->selectedQuantity.get(), std::string("2"));
    press(Qt::Key_Tab);
    press(Qt::Key_Return);
    QVERIFY(ctx_->listening);
    QTRY_COMPARE(child<QLabel>("stateLabel")->text(), QStringLiteral("监听中"));
    ctx_->listening = false;
  }
};

DORRIN_GUI_TEST_MAIN(KeyboardTest)

#include "gui_keyboard_test.moc"
