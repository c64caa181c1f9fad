// The theme: the embedded face, its coverage and size, and the colours the window is drawn in.

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRawFont>
#include <QResource>
#include <QStyle>
#include <QtTest>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "catalogue.h"
#include "fakes.h"
#include "main.h"
#include "qt_test_tsan_suppressions.h"
#include "text_face.h"
#include "texts.h"
#include "theme.h"

using namespace dorrin;

namespace {

using namespace std::chrono_literals;

// The theme's clock in these tests: it stands still until a test moves it.
std::chrono::steady_clock::time_point fakeNow;
// The environment before and after the theme was installed.
QStringList environmentBefore;
QStringList environmentAfter;

// Every text the system itself shows, besides the model options.
const char* const kFixedTexts[] = {text::kInstructions,
                                   text::kChooseStoreAndModel,
                                   text::kPaused,
                                   text::kSelectOne,
                                   text::kQuantityPlaceholder,
                                   text::kStatusCaption,
                                   text::kWindowTitle,
                                   "12mini注册码",
                                   "12注册码",
                                   "12Pro注册码",
                                   "ProMax注册码",
                                   "添加",
                                   "清空",
                                   "开始",
                                   "暂停",
                                   "退出",
                                   "监听中",
                                   "请添加要监听的门店和型号",
                                   "已匹配到: ",
                                   "无货\n",
                                   "打开网页失败，请自行手动操作\n",
                                   "所有门店无货，无法前往注册码页面",
                                   ", 暂停监听",
                                   "2020-11-05 09:03:07 北京 三里屯 iphone12 64gb 黑色"};

QImage render(const QFont& font, const QString& text) {
  QImage image(400, 40, QImage::Format_ARGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
  return image;
}

// The brightest pixel of an area, and whether every pixel there is a grey (a blend of the
// white text over the grey background or the near-black face).
struct Ink {
  QRgb brightest = 0;
  bool allGrey = true;
};
Ink inkIn(const QImage& image, const QRect& area) {
  Ink ink;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) ink.allGrey = false;
      if (qGray(p) > qGray(ink.brightest)) ink.brightest = p;
    }
  }
  return ink;
}

QString hex(QRgb rgb) { return QColor(rgb).name(QColor::HexRgb).toUpper(); }

template <typename T = QWidget>
T* child(const QWidget& window, const char* name) {
  T* found = window.findChild<T*>(QString::fromLatin1(name));
  if (!found) qFatal("no %s in the window", name);
  return found;
}

// The colour of a control's face, left of its caption, as the control draws itself now.
QString faceOf(QWidget* control) {
  const QImage image = control->grab().toImage();
  return hex(image.pixel(themeTable::kShadowDepth + 1, image.height() / 2));
}

// A point of the window's empty background, between the labels and the bottom row.
// Where two window grabs differ first, with both colours; empty when they are the same.
QString firstDifference(const QImage& got, const QImage& expected) {
  if (got.size() != expected.size())
    return QStringLiteral("size %1x%2, expected %3x%4")
        .arg(got.width())
        .arg(got.height())
        .arg(expected.width())
        .arg(expected.height());
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x)
      if (got.pixel(x, y) != expected.pixel(x, y))
        return QStringLiteral("pixel %1,%2 is %3, expected %4")
            .arg(x)
            .arg(y)
            .arg(hex(got.pixel(x, y)), hex(expected.pixel(x, y)));
  return {};
}

QPoint emptyBackground(const QWidget& window) {
  const int gapY = (child<QWidget>(window, "listLabel")->geometry().bottom() +
                    child<QWidget>(window, "startButton")->geometry().top()) /
                   2;
  return {window.width() / 2, gapY};
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// The main window with a few stores, shown.
struct ShownWindow {
  ShownWindow() {
    ctx.runtime = world.runtime();
    window.buildControls({"R388-北京 三里屯", "R448-北京 王府井"});
    window.show();
  }
  testing::FakeWorld world;
  Context ctx;
  MainWindow window{ctx, [](Context&, const std::string&) {}};
};

}  // namespace

class ThemeTest : public QObject {
  Q_OBJECT

 private slots:
  void embeddedFaceDrawsEveryFixedTextAndModelOption() {
    const QByteArray data = textFaceData();
    QVERIFY(data.startsWith(QByteArray("\x00\x01\x00\x00", 4)));  // TrueType outlines
    // The resource's own bytes, stored uncompressed, not a copy of them.
    const QResource resource(QStringLiteral(":/zh-cn.ttf"));
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
    QCOMPARE(data.size(), resource.size());
    QVERIFY(data.constData() == reinterpret_cast<const char*>(resource.data()));
    QRawFont face(data, themeTable::kTextPixelSize);
    QVERIFY(face.isValid());
    QCOMPARE(face.familyName(), textFaceFamily());

    QStringList texts;
    for (const char* text : kFixedTexts) texts << QString::fromUtf8(text);
    for (auto option : modelOptions) texts << QString::fromUtf8(option.data(), option.size());
    QString ascii;
    for (char c = 0x20; c < 0x7F; ++c) ascii += QLatin1Char(c);
    texts << ascii;
    for (const QString& text : texts) {
      for (char32_t c : text.toUcs4()) {
        if (c == U'\n') continue;
        QVERIFY2(face.supportsCharacter(c),
                 qPrintable(QStringLiteral("U+%1 of \"%2\"").arg(uint(c), 4, 16).arg(text)));
      }
    }
    // The full-width comma of the instructions, in particular.
    QVERIFY(face.supportsCharacter(U'，'));
  }

  void boldMemberSharesTheResourceBytes() {
    const QByteArray regular = textFaceData();
    const QByteArray bold = boldFaceData();
    // Within the resource's own data, not a copy of it.
    QVERIFY(bold.size() > regular.size() / 2);
    QVERIFY(bold.constData() > regular.constData());
    QVERIFY(bold.constData() + bold.size() == regular.constData() + regular.size());

    const QRawFont regularFace(regular, themeTable::kTextPixelSize);
    const QRawFont boldFace(bold, themeTable::kTextPixelSize);
    QVERIFY(boldFace.isValid());
    QCOMPARE(boldFace.familyName(), regularFace.familyName());
    QCOMPARE(regularFace.weight(), int(QFont::Normal));
    QCOMPARE(boldFace.weight(), int(QFont::Bold));
    const QString text = QStringLiteral("门店型号，iphone12 64gb");
    const QList<quint32> glyphs = regularFace.glyphIndexesForString(text);
    QCOMPARE(boldFace.glyphIndexesForString(text), glyphs);
    for (quint32 glyph : glyphs) {
      QCOMPARE(boldFace.pathForGlyph(glyph), regularFace.pathForGlyph(glyph));
    }
    QCOMPARE(boldFace.advancesForGlyphIndexes(glyphs), regularFace.advancesForGlyphIndexes(glyphs));
  }

  void applicationTextUsesTheEmbeddedFaceAtTheTextSize() {
    QVERIFY(!textFaceFamily().isEmpty());
    const QFont font = QApplication::font();
    QCOMPARE(QFontInfo(font).family(), textFaceFamily());
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    QVERIFY(qAbs(font.pointSizeF() * dpi / 72.0 - 15.1667) < 0.01);
    QCOMPARE(QFontInfo(font).pixelSize(), 15);
    // Bold resolves to the same face, not to another family.
    QFont bold = font;
    bold.setBold(true);
    QCOMPARE(QFontInfo(bold).family(), textFaceFamily());
  }

  void boldTextLooksLikeRegularText() {
    const QString text = QStringLiteral("请添加要监听的门店和型号 iphone12 64gb");
    QFont regular = QApplication::font();
    QFont bold = regular;
    bold.setBold(true);
    QCOMPARE(bold.weight(), QFont::Bold);
    const QImage a = render(regular, text);
    QVERIFY(inkIn(a, a.rect()).brightest != qRgb(0, 0, 0));  // something was drawn
    QCOMPARE(render(bold, text), a);

    // The same in a label of the window, whatever weight bold text asks for.
    ShownWindow shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QLabel* label = child<QLabel>(shown.window, "instructionsLabel");
    const QImage asRegular = label->grab().toImage();
    for (QFont::Weight weight : {QFont::DemiBold, QFont::Bold, QFont::Black}) {
      QFont heavy = label->font();
      heavy.setWeight(weight);
      label->setFont(heavy);
      QCOMPARE(label->grab().toImage(), asRegular);
    }
  }

  void programSetsNoEnvironmentVariable() {
    QCOMPARE(environmentAfter, environmentBefore);
    // Nor the font engine's switch later, once windows have been drawn.
    QVERIFY(!qEnvironmentVariableIsSet("QT_NO_SYNTHESIZED_BOLD"));
  }

  // The palette against the theme table's values as written there (non-premultiplied RGBA),
  // both the theme's own and the one the application got.
  void paletteAnswersTheThemeTable() {
    struct Case {
      const char* role;
      QPalette::ColorGroup group;
      QPalette::ColorRole colorRole;
      QColor expected;
    };
    const QColor background(66, 66, 66, 255), button(33, 33, 33, 255), text(255, 255, 255, 255);
    const std::vector<Case> cases = {
        {"background", QPalette::Active, QPalette::Window, background},
        {"background", QPalette::Inactive, QPalette::Window, background},
        {"button", QPalette::Active, QPalette::Button, button},
        {"text", QPalette::Active, QPalette::WindowText, text},
        {"text", QPalette::Active, QPalette::ButtonText, text},
        {"text", QPalette::Active, QPalette::Text, text},
        {"hover", QPalette::Active, QPalette::Highlight, QColor(49, 49, 49, 255)},
        {"hyperlink", QPalette::Active, QPalette::Link, QColor(153, 153, 255, 255)},
        {"placeholder", QPalette::Active, QPalette::PlaceholderText, QColor(178, 178, 178, 255)},
        {"disabled button", QPalette::Disabled, QPalette::Button, QColor(49, 49, 49, 255)},
        {"disabled text", QPalette::Disabled, QPalette::ButtonText, QColor(96, 96, 96, 255)},
        {"disabled text", QPalette::Disabled, QPalette::WindowText, QColor(96, 96, 96, 255)},
    };
    myTheme theme;
    for (const QPalette& p : {theme.standardPalette(), QApplication::palette()}) {
      for (const Case& c : cases) {
        QVERIFY2(p.color(c.group, c.colorRole) == c.expected,
                 qPrintable(QStringLiteral("%1: %2, expected %3")
                                .arg(QLatin1String(c.role),
                                     p.color(c.group, c.colorRole).name(QColor::HexArgb),
                                     c.expected.name(QColor::HexArgb))));
      }
    }
    // The colours drawn outside the palette, as written.
    QCOMPARE(QColor::fromRgba(themeTable::kScrollBar), QColor(0, 0, 0, 153));
    QCOMPARE(QColor::fromRgba(themeTable::kShadow), QColor(0, 0, 0, 102));
    QCOMPARE(QColor::fromRgba(themeTable::kIcon), QColor(255, 255, 255, 255));
    QCOMPARE(QColor::fromRgba(themeTable::kDisabledIcon), QColor(96, 96, 96, 255));
    QCOMPARE(QColor::fromRgba(themeTable::kFocus), QColor(26, 35, 126, 255));
    QCOMPARE(theme.pixelMetric(QStyle::PM_LayoutHorizontalSpacing), 4);
    QCOMPARE(theme.pixelMetric(QStyle::PM_LayoutLeftMargin), 4);
    QCOMPARE(theme.pixelMetric(QStyle::PM_ScrollBarExtent), 16);
    QVERIFY(qobject_cast<myTheme*>(QApplication::style()) != nullptr);
  }

  void windowIsDrawnInTheThemeColours() {
    ShownWindow shown;
    MainWindow& window = shown.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage();
    const int depth = themeTable::kShadowDepth;

    // Background: the padding corner and the empty middle.
    QCOMPARE(hex(shot.pixel(1, 1)), QStringLiteral("#424242"));
    QCOMPARE(hex(shot.pixel(emptyBackground(window))), QStringLiteral("#424242"));

    // Button and drop-down faces at rest, inside their shadow, left of the caption.
    for (const char* name : {"startButton", "exitButton", "storeBox", "quantityBox"}) {
      const QRect g = child(window, name)->geometry();
      QCOMPARE(hex(shot.pixel(g.left() + depth + 1, g.center().y())), QStringLiteral("#212121"));
      // The shadow darkens the background around the face: black at 40 % next to the face,
      // fainter further out.
      const int next = qGray(shot.pixel(g.left() + depth - 1, g.center().y()));
      QVERIFY2(qAbs(next - 0x42 * 153 / 255) <= 1, qPrintable(QString::number(next)));
      QVERIFY(next < qGray(shot.pixel(g.left(), g.center().y())));
      QVERIFY(qGray(shot.pixel(g.left(), g.center().y())) < 0x42);
    }

    // Text colour: labels, captions, the drop-down placeholder (not the placeholder grey) and
    // the drop-down arrow.
    QList<QWidget*> inked;
    for (const char* name :
         {"noticeLabel", "stateLabel", "statusCaption", "instructionsLabel", "startButton"}) {
      inked << child(window, name);
    }
    // Thin strokes of a short text may never cover a whole pixel; far above the placeholder grey
    // (#B2B2B2) is what tells the colour apart there, the long instructions show it exactly.
    for (QWidget* w : inked) {
      const Ink ink = inkIn(shot, w->geometry());
      QVERIFY2(qGray(ink.brightest) >= 0xE8,
               qPrintable(w->objectName() + " " + hex(ink.brightest)));
      QVERIFY2(ink.allGrey, qPrintable(w->objectName()));
    }
    QCOMPARE(hex(inkIn(shot, child(window, "instructionsLabel")->geometry()).brightest),
             QStringLiteral("#FFFFFF"));
    for (const char* name : {"storeBox", "modelBox", "quantityBox"}) {
      auto* box = child<QComboBox>(window, name);
      QStyleOptionComboBox option;
      option.initFrom(box);
      const auto part = [&](QStyle::SubControl sc) {
        return box->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, sc, box)
            .translated(box->pos());
      };
      const Ink placeholder = inkIn(shot, part(QStyle::SC_ComboBoxEditField));
      QVERIFY2(qGray(placeholder.brightest) >= 0xE8,
               qPrintable(box->objectName() + " " + hex(placeholder.brightest)));
      QVERIFY(placeholder.allGrey);
      QCOMPARE(hex(inkIn(shot, part(QStyle::SC_ComboBoxArrow)).brightest),
               QStringLiteral("#FFFFFF"));
    }
  }

  // The ring that shows the keyboard focus stands out from all that surrounds it (WCAG's
  // contrast of relative luminances, 3:1 for a focus indicator): the background outside, the
  // face inside, at rest and hovered.
  void focusRingHasThreeToOneContrast() {
    const auto luminance = [](QRgb rgb) {
      const auto channel = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      };
      return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
             0.0722 * channel(qBlue(rgb));
    };
    const auto contrast = [&](QRgb a, QRgb b) {
      const double la = luminance(a), lb = luminance(b);
      return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    // The theme's focus colour itself is far too dark for it.
    QVERIFY(contrast(themeTable::kFocus, themeTable::kBackground) < 1.5);
    for (QRgb around : {themeTable::kBackground, themeTable::kButton, themeTable::kHover}) {
      const double ratio = contrast(themeTable::kFocusRing, around);
      QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1 against %2: %3")
                                            .arg(hex(themeTable::kFocusRing), hex(around))
                                            .arg(ratio)));
    }
  }

  // A control focused by Tab shows the ring in place of its shadow, and only while it has the
  // focus; its face stays as it was.
  void keyboardFocusShowsTheRing() {
    ShownWindow shown;
    MainWindow& window = shown.window;
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QImage before = window.grab().toImage();
    const auto tab = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); };
    QTest::keyClick(&window, Qt::Key_Tab);  // nothing has the focus yet: the window takes it
    while (QApplication::focusWidget() != child(window, "quantityBox")) tab();
    for (const char* name : {"quantityBox", "startButton"}) {
      QWidget* w = child(window, name);
      QVERIFY(w->hasFocus());
      const QImage shot = window.grab().toImage();
      const QRect g = w->geometry();
      for (const QPoint p : {QPoint(g.left(), g.center().y()), QPoint(g.left() + 1, g.top() + 5),
                             QPoint(g.center().x(), g.bottom()), QPoint(g.right() - 1, g.top())}) {
        QCOMPARE(hex(shot.pixel(p)), hex(themeTable::kFocusRing));
      }
      QCOMPARE(hex(shot.pixel(g.left() + themeTable::kShadowDepth, g.center().y())),
               QStringLiteral("#212121"));
      // Everything outside the focused control is as before.
      for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
          if (g.contains(x, y)) continue;
          if (shot.pixel(x, y) != before.pixel(x, y))
            QFAIL(qPrintable(QStringLiteral("%1: pixel %2,%3 changed").arg(name).arg(x).arg(y)));
        }
      }
      tab();
    }
    // Back to the window alone: the last control focused shows no ring any more.
    child(window, "pauseButton")->clearFocus();
    window.setFocus(Qt::OtherFocusReason);
    QCOMPARE(window.grab().toImage(), before);
  }

  // Used with the mouse alone, the window draws the same pixels as one whose controls cannot
  // take the focus at all: clicks on every button and drop-down, choices from the open lists.
  void mouseAloneDrawsAsAWindowWithoutFocus() {
    const auto use = [](MainWindow& window) {
      window.move(window.screen()->availableGeometry().topLeft());
      window.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&window));
      for (const char* name : {"storeBox", "modelBox", "addButton", "quantityBox", "pauseButton",
                               "startButton", "clearButton"}) {
        QWidget* w = child(window, name);
        QTest::mouseMove(&window, w->geometry().center());
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        if (auto* box = qobject_cast<QComboBox*>(w)) {
          QAbstractItemView* view = box->view();
          QTRY_VERIFY(view->isVisible());
#ifdef Q_OS_WIN
          // Under Wine, beside the other window tests, a click in the first open list may close
          // it with no choice; there the list is closed by the program, the same in both windows.
          box->hidePopup();
          QTRY_VERIFY(!view->isVisible());
          continue;
#endif
          // The list takes no release of a button before a double-click's time since it opened.
          QTest::qWait(QApplication::doubleClickInterval() + 50);
          const QRect item = view->visualRect(view->model()->index(1, 0));
          // Onto the option first, as a hand does: the move ends the list's guard against the
          // release of the opening click, which a busy Windows may leave running past the wait.
          QTest::mouseMove(view->viewport(), item.center());
          QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
          QTRY_VERIFY(!view->isVisible());
        }
      }
      QTest::mouseMove(&window, emptyBackground(window));
      QTRY_VERIFY(!child(window, "clearButton")->underMouse());
    };
    // Each window alone on the screen in its turn, so that neither keeps a hover left by the other.
    const auto usedShot = [&use](bool canTakeFocus, QImage* shot) {
      ShownWindow shown;
      if (!canTakeFocus)
        for (QWidget* w : shown.window.findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
      const auto clicked = fakeNow;
      use(shown.window);
      if (QTest::currentTestFailed()) return;
      // The hover hold of the last clicks over.
      fakeNow = clicked + themeTable::kHoverHold;
      QTest::qWait(int(2 * themeTable::kHoverHold.count()));
#ifndef Q_OS_WIN
      QCOMPARE(shown.window.findChild<QComboBox*>("storeBox")->currentIndex(), 1);
#endif
      for (QWidget* w : shown.window.findChildren<QWidget*>())
        QVERIFY2(!w->hasFocus() || w == &shown.window,
                 qPrintable(QStringLiteral("%1 (%2) has the focus")
                                .arg(w->objectName(), w->metaObject()->className())));
      *shot = shown.window.grab().toImage();
    };
    QImage ours;
    usedShot(true, &ours);
    if (QTest::currentTestFailed()) return;
    QImage focusless;
    usedShot(false, &focusless);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(firstDifference(ours, focusless), QString());
  }

  void hoverUsesTheHoverColour() {
    ShownWindow shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    auto* button = child<QPushButton>(shown.window, "startButton");
    QTest::mouseMove(&shown.window, button->geometry().center());
    QTRY_VERIFY(button->underMouse());
    QCOMPARE(faceOf(button), QStringLiteral("#313131"));
  }

  void hoverColourHoldsAQuarterSecondAfterAClick_data() {
    QTest::addColumn<QString>("control");
    QTest::newRow("button") << QStringLiteral("pauseButton");
    QTest::newRow("drop-down") << QStringLiteral("storeBox");
  }

  void hoverColourHoldsAQuarterSecondAfterAClick() {
    QFETCH(QString, control);
    ShownWindow shown;
    MainWindow& window = shown.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* w = child(window, qPrintable(control));
    QCOMPARE(faceOf(w), QStringLiteral("#212121"));

    QTest::mouseMove(&window, w->geometry().center());
    QTRY_VERIFY(w->underMouse());
    const auto clicked = fakeNow;
    if (auto* box = qobject_cast<QComboBox*>(w)) {
      QTest::mouseClick(box, Qt::LeftButton);  // opens the list
      QTRY_VERIFY(box->view()->isVisible());
      box->hidePopup();  // as a click on an option does
    } else {
      QTest::mouseClick(w, Qt::LeftButton);
    }
    QTest::mouseMove(&window, emptyBackground(window));
    QTRY_VERIFY(!w->underMouse());

    QCOMPARE(faceOf(w), QStringLiteral("#313131"));
    fakeNow = clicked + 249ms;
    QCOMPARE(faceOf(w), QStringLiteral("#313131"));
    fakeNow = clicked + themeTable::kHoverHold;
    QCOMPARE(faceOf(w), QStringLiteral("#212121"));
  }

  void heldControlRepaintsItselfWhenTheHoldEnds() {
    ShownWindow shown;
    MainWindow& window = shown.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseMove(&window, emptyBackground(window));
    auto* button = child<QPushButton>(window, "pauseButton");
    PaintCounter paints(button);
    // The click is sent to the button while the pointer stays away, so that no change of the
    // pointer's place asks for a repaint later.
    const auto clicked = fakeNow;
    QTest::mouseClick(button, Qt::LeftButton);
    // The click's own repaints, and a round of the hold's timer that finds the clock unmoved.
    QTest::qWait(int(2 * themeTable::kHoverHold.count()));
    QVERIFY(paints.count > 0);
    QVERIFY(!button->underMouse());
    QCOMPARE(faceOf(button), QStringLiteral("#313131"));

    fakeNow = clicked + themeTable::kHoverHold;
    paints.count = 0;
    QTRY_VERIFY(paints.count > 0);  // asked for by the hold's own timer, nothing else
    QCOMPARE(faceOf(button), QStringLiteral("#212121"));
  }
};

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return QT_TEST_WATCHDOG_TSAN_SUPPRESSIONS QT_PAINT_POOL_TSAN_SUPPRESSIONS;
}
#endif

int main(int argc, char** argv) {
  QGuiApplication::setDesktopSettingsAware(false);
  QApplication app(argc, argv);
  environmentBefore = QProcessEnvironment::systemEnvironment().toStringList();
  installTheme([] { return fakeNow; });
  environmentAfter = QProcessEnvironment::systemEnvironment().toStringList();
  ThemeTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "gui_theme_test.moc"
