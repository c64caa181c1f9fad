// The soft shadow of an open drop-down list, sampled just outside the list. On a real X display
// (tests/theme.cmake runs this under xvfb-run) the screen is grabbed, the list window above the
// main window; offscreen, where no screen composes the two, the main window's own pixels.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QScreen>
#include <QtTest>

#include "fakes.h"
#include "main.h"
#include "qt_test_tsan_suppressions.h"
#include "theme.h"

using namespace dorrin;

namespace {

bool onScreen() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

// What the window shows, in the window's coordinates.
QImage screenshot(QWidget& window) {
  if (!onScreen()) return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The shadow colour's part of a pixel `distance` units outside the list, out of 255.
int shadeAt(int distance) {
  const int depth = themeTable::kPopupShadowDepth;
  return distance > depth ? 0 : qAlpha(themeTable::kShadow) * (depth + 1 - distance) / depth;
}

// Whether `open` is `closed` darkened by `shade` (out of 255), within rounding.
bool darkened(QRgb open, QRgb closed, int shade) {
  for (int shift : {16, 8, 0}) {
    const int was = (closed >> shift) & 0xFF;
    if (qAbs(int((open >> shift) & 0xFF) - was * (255 - shade) / 255) > 2) return false;
  }
  return true;
}

struct Sample {
  QPoint at;  // window coordinates
  int distance;
};

// Points 1 to 6 units outside the list, from the middle of each side, that lie in the window
// and outside the drop-down itself (whose face changes while its list is open).
QList<Sample> samplesAround(const QRect& list, const QWidget& window, const QRect& dropDown) {
  QList<Sample> samples;
  const QPoint c = list.center();
  for (int d = 1; d <= themeTable::kPopupShadowDepth + 2; ++d) {
    for (QPoint p : {QPoint(list.left() - d, c.y()), QPoint(list.right() + d, c.y()),
                     QPoint(c.x(), list.top() - d), QPoint(c.x(), list.bottom() + d)}) {
      if (window.rect().contains(p) && !dropDown.contains(p)) samples.append({p, d});
    }
  }
  return samples;
}

QString describe(const QImage& open, const QImage& closed, const Sample& s) {
  return QStringLiteral("at (%1,%2), %3 outside: %4 open, %5 closed")
      .arg(s.at.x())
      .arg(s.at.y())
      .arg(s.distance)
      .arg(QColor(open.pixel(s.at)).name(), QColor(closed.pixel(s.at)).name());
}

}  // namespace

class PopupShadowTest : public QObject {
  Q_OBJECT

 private slots:
  void openListCastsASoftShadowWithinTheWindow_data() {
    QTest::addColumn<QString>("dropDown");
    QTest::newRow("store list, below its drop-down") << QStringLiteral("storeBox");
    QTest::newRow("quantity list, moved up into the window") << QStringLiteral("quantityBox");
  }

  void openListCastsASoftShadowWithinTheWindow() {
    QFETCH(QString, dropDown);
    testing::FakeWorld world;
    Context ctx;
    ctx.runtime = world.runtime();
    MainWindow window(ctx, [](Context&, const std::string&) {});
    window.buildControls({"R388-北京 三里屯", "R448-北京 王府井", "R479-北京 华贸购物中心"});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The pointer rests on the window's right padding, over nothing that changes.
    QCursor::setPos(window.mapToGlobal(QPoint(window.width() - 2, window.height() / 2)));
    auto* box = window.findChild<QComboBox*>(dropDown);
    QVERIFY(box);

    QImage closed;
    QTRY_VERIFY((closed = screenshot(window)) == screenshot(window) &&
                closed.pixel(1, 1) == themeTable::kBackground);

    box->showPopup();
    QWidget* list = box->view()->window();
    QVERIFY(list != &window);
    QVERIFY(QTest::qWaitForWindowExposed(list));
    const QRect listArea(window.mapFromGlobal(list->geometry().topLeft()), list->size());
    QVERIFY(window.rect().contains(listArea));
    const QList<Sample> samples = samplesAround(listArea, window, box->geometry());
    QVERIFY(samples.size() >= 12);

    const auto allShaded = [&](const QImage& open) {
      for (const Sample& s : samples) {
        if (!darkened(open.pixel(s.at), closed.pixel(s.at), shadeAt(s.distance))) return false;
      }
      return true;
    };
    QImage open;
    // The screen catches up with the window in its own time.
    QTRY_VERIFY_WITH_TIMEOUT(allShaded(open = screenshot(window)), 10000);
    for (const Sample& s : samples) {
      QVERIFY2(darkened(open.pixel(s.at), closed.pixel(s.at), shadeAt(s.distance)),
               qPrintable(describe(open, closed, s)));
    }
    if (onScreen()) {
      // The list itself lies above the window and its shadow.
      const QRgb inside = open.pixel(listArea.left() + 2, listArea.center().y());
      QVERIFY2(inside == themeTable::kButton || inside == themeTable::kHover,
               qPrintable(QColor(inside).name()));
    }

    // Closed again, the list leaves no shadow behind.
    box->hidePopup();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const QImage after = screenshot(window);
          for (const Sample& s : samples) {
            if (after.pixel(s.at) != closed.pixel(s.at)) return false;
          }
          return true;
        }(),
        10000);
  }
};

#if defined(__SANITIZE_THREAD__)
// Beside Qt Test's watchdog: on a real X display the sanitizer cannot see the queue lock under
// which Qt's D-Bus thread frees events posted to it. Only that stack is matched.
extern "C" const char* __tsan_default_suppressions() {
  return QT_TEST_WATCHDOG_TSAN_SUPPRESSIONS "race:QCoreApplicationPrivate::sendPostedEvents\n";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// On a real X display Qt's platform plugin opens a D-Bus connection; libdbus keeps a buffer of it
// until its own shutdown, which no Qt program calls. Only that library's allocations are matched.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

int main(int argc, char** argv) {
  QGuiApplication::setDesktopSettingsAware(false);
  QApplication app(argc, argv);
  installTheme();
  PopupShadowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "gui_popup_shadow_test.moc"
