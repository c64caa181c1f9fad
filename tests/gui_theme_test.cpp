// The theme: the embedded face, its coverage and size, and the colours the window is drawn in.

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <QStyle>
#include <QtTest>
#include <memory>

#include "catalogue.h"
#include "fakes.h"
#include "main.h"
#include "texts.h"
#include "theme.h"

using namespace dorrin;

namespace {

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

}  // namespace

class ThemeTest : public QObject {
  Q_OBJECT

 private slots:
  void embeddedFaceDrawsEveryFixedTextAndModelOption() {
    const QByteArray data = textFaceData();
    QVERIFY(data.startsWith(QByteArray("\x00\x01\x00\x00", 4)));  // TrueType outlines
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
    const QImage a = render(regular, text);
    QVERIFY(inkIn(a, a.rect()).brightest != qRgb(0, 0, 0));  // something was drawn
    QCOMPARE(render(bold, text), a);
  }

  void paletteAnswersTheThemeTable() {
    myTheme theme;
    const QPalette p = theme.standardPalette();
    QCOMPARE(p.color(QPalette::Window).rgba(), themeTable::kBackground);
    QCOMPARE(p.color(QPalette::Button).rgba(), themeTable::kButton);
    QCOMPARE(p.color(QPalette::WindowText).rgba(), themeTable::kText);
    QCOMPARE(p.color(QPalette::ButtonText).rgba(), themeTable::kText);
    QCOMPARE(p.color(QPalette::Text).rgba(), themeTable::kText);
    QCOMPARE(p.color(QPalette::Highlight).rgba(), themeTable::kHover);
    QCOMPARE(p.color(QPalette::Link).rgba(), themeTable::kHyperlink);
    QCOMPARE(p.color(QPalette::PlaceholderText).rgba(), themeTable::kPlaceholder);
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Button).rgba(), themeTable::kDisabledButton);
    QCOMPARE(p.color(QPalette::Disabled, QPalette::ButtonText).rgba(), themeTable::kDisabledText);
    QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), themeTable::kBackground);
    QCOMPARE(theme.pixelMetric(QStyle::PM_LayoutHorizontalSpacing), 4);
    QCOMPARE(theme.pixelMetric(QStyle::PM_LayoutLeftMargin), 4);
    QCOMPARE(theme.pixelMetric(QStyle::PM_ScrollBarExtent), 16);
    QVERIFY(qobject_cast<myTheme*>(QApplication::style()) != nullptr);
  }

  void windowIsDrawnInTheThemeColours() {
    testing::FakeWorld world;
    Context ctx;
    ctx.runtime = world.runtime();
    MainWindow window(ctx, [](Context&, const std::string&) {});
    window.buildControls({"R388-北京 三里屯"});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage();
    const int depth = themeTable::kShadowDepth;

    // Background: the padding corner and the empty middle.
    QCOMPARE(hex(shot.pixel(1, 1)), QStringLiteral("#424242"));
    const int gapY = (window.findChild<QLabel*>("listLabel")->geometry().bottom() +
                      window.findChild<QBoxLayout*>("controlRow")->geometry().top()) /
                     2;
    QCOMPARE(hex(shot.pixel(window.width() / 2, gapY)), QStringLiteral("#424242"));

    // Button and drop-down faces at rest, inside their shadow, left of the caption.
    for (QWidget* control : std::initializer_list<QWidget*>{
             window.findChild<QPushButton*>("startButton"),
             window.findChild<QPushButton*>("exitButton"), window.findChild<QComboBox*>("storeBox"),
             window.findChild<QComboBox*>("quantityBox")}) {
      const QRect g = control->geometry();
      QCOMPARE(hex(shot.pixel(g.left() + depth + 1, g.center().y())), QStringLiteral("#212121"));
      // The shadow darkens the background around the face.
      QVERIFY(qGray(shot.pixel(g.left(), g.center().y())) < 0x42);
    }

    // Text colour: labels, captions, the drop-down placeholder (not the placeholder grey) and
    // the drop-down arrow.
    const QList<QWidget*> inked = {
        window.findChild<QLabel*>("noticeLabel"), window.findChild<QLabel*>("stateLabel"),
        window.findChild<QLabel*>("statusCaption"), window.findChild<QLabel*>("instructionsLabel"),
        window.findChild<QPushButton*>("startButton")};
    // Thin strokes of a short text may never cover a whole pixel; far above the placeholder grey
    // (#B2B2B2) is what tells the colour apart there, the long instructions show it exactly.
    for (QWidget* w : inked) {
      const Ink ink = inkIn(shot, w->geometry());
      QVERIFY2(qGray(ink.brightest) >= 0xE8,
               qPrintable(w->objectName() + " " + hex(ink.brightest)));
      QVERIFY2(ink.allGrey, qPrintable(w->objectName()));
    }
    QCOMPARE(hex(inkIn(shot, window.findChild<QLabel*>("instructionsLabel")->geometry()).brightest),
             QStringLiteral("#FFFFFF"));
    for (QComboBox* box :
         {window.findChild<QComboBox*>("storeBox"), window.findChild<QComboBox*>("modelBox"),
          window.findChild<QComboBox*>("quantityBox")}) {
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

  void hoverUsesTheHoverColour() {
    testing::FakeWorld world;
    Context ctx;
    ctx.runtime = world.runtime();
    MainWindow window(ctx, [](Context&, const std::string&) {});
    window.buildControls({});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPushButton* button = window.findChild<QPushButton*>("startButton");
    QTest::mouseMove(&window, button->geometry().center());
    QTRY_VERIFY(button->underMouse());
    const QImage shot = window.grab().toImage();
    const QRect g = button->geometry();
    QCOMPARE(hex(shot.pixel(g.left() + themeTable::kShadowDepth + 1, g.center().y())),
             QStringLiteral("#313131"));
  }
};

#if defined(__SANITIZE_THREAD__)
// Qt is not built with the thread sanitizer: it cannot see how Qt Test's watchdog thread is
// joined and reports the teardown of its wait condition as races. Only those stacks are matched.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\nrace_top:pthread_cond_wait\n";
}
#endif

int main(int argc, char** argv) {
  QGuiApplication::setDesktopSettingsAware(false);
  QApplication app(argc, argv);
  installTheme(app);
  ThemeTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "gui_theme_test.moc"
