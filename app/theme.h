#pragma once
// The application's theme.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QProxyStyle>
#include <chrono>
#include <functional>

namespace dorrin {

// The theme table. Sizes are logical pixels.
namespace themeTable {
inline constexpr QRgb kBackground = 0xFF424242;
inline constexpr QRgb kButton = 0xFF212121;
inline constexpr QRgb kDisabledButton = 0xFF313131;
inline constexpr QRgb kText = 0xFFFFFFFF;
inline constexpr QRgb kDisabledText = 0xFF606060;
inline constexpr QRgb kIcon = 0xFFFFFFFF;
inline constexpr QRgb kDisabledIcon = 0xFF606060;
inline constexpr QRgb kHyperlink = 0xFF9999FF;
inline constexpr QRgb kPlaceholder = 0xFFB2B2B2;
inline constexpr QRgb kPrimary = 0xFF1A237E;
inline constexpr QRgb kFocus = kPrimary;
// The ring around a control that has the keyboard focus. The focus colour above is too dark
// for it: 1.32:1 against the background and 1.22:1 against a face at rest, where a ring needs
// 3:1. This light indigo reaches 4.04:1 and 6.48:1 (5.23:1 against a hovered face).
inline constexpr QRgb kFocusRing = 0xFF8C9EFF;
inline constexpr QRgb kHover = 0xFF313131;
inline constexpr QRgb kScrollBar = 0x99000000;
inline constexpr QRgb kShadow = 0x66000000;

inline constexpr int kPadding = 4;
inline constexpr int kInlineIconSize = 20;
inline constexpr int kScrollBarSize = 16;
inline constexpr int kSmallScrollBarSize = 3;
inline constexpr int kShadowDepth = 2;
inline constexpr int kPopupShadowDepth = 4;
// How long a button or drop-down keeps the hover colour after a click on it.
inline constexpr std::chrono::milliseconds kHoverHold{250};
// 14 points at 78 dots per inch.
inline constexpr double kTextPixelSize = 14.0 * 78.0 / 72.0;
}  // namespace themeTable

// The text face at the text size, regular weight. Bold text is drawn from the same glyphs.
QFont textFont();

// The time that the hover hold after a click is measured on.
using ThemeClock = std::function<std::chrono::steady_clock::time_point()>;

// Answers the toolkit's questions about colours, sizes and drawing with the theme table, on top of
// the toolkit's Fusion style. Holds no state of its own: every answer is the same at every query,
// so any thread may ask.
class myTheme : public QProxyStyle {
  Q_OBJECT
 public:
  // `clock` (steady_clock::now when empty) measures the hover hold.
  explicit myTheme(ThemeClock clock = {});

  QPalette standardPalette() const override;
  void polish(QPalette& palette) override;
  void polish(QWidget* widget) override;
  void unpolish(QWidget* widget) override;
  using QProxyStyle::polish;
  using QProxyStyle::unpolish;

  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                       SubControl subControl, const QWidget* widget) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget = nullptr) const override;

 private:
  const ThemeClock clock_;
};

// Shows a button or drop-down in the hover colour for the hover hold from now on, as after a click
// on it. GUI thread only.
void holdHover(QWidget* control);

// A soft shadow `depth` units deep around `face`, in the shadow colour.
void drawShadow(QPainter* painter, const QRect& face, int depth);

// Installs myTheme, its palette and the text face on the application. Call once the application
// object exists and before any control does, so that no control is ever drawn in another theme.
void installTheme(ThemeClock clock = {});

}  // namespace dorrin
