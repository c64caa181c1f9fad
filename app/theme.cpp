#include "theme.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "text_face.h"

namespace dorrin {

using namespace themeTable;

QFont textFont() {
  QFont font(textFaceFamily());
  // Qt sizes fonts in points at the screen's logical DPI; convert so that the em comes out at
  // the theme's pixel size on every screen.
  double dpi = 96.0;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    dpi = screen->logicalDotsPerInchY();
  }
  font.setPointSizeF(kTextPixelSize * 72.0 / dpi);
  font.setWeight(QFont::Normal);
  font.setStyleHint(QFont::AnyStyle, QFont::PreferAntialias);
  return font;
}

namespace {

QColor color(QRgb rgba) { return QColor::fromRgba(rgba); }

QPalette themePalette() {
  QPalette p;
  const auto all = [&p](QPalette::ColorRole role, QRgb value) {
    p.setColor(QPalette::All, role, color(value));
  };
  all(QPalette::Window, kBackground);
  all(QPalette::WindowText, kText);
  all(QPalette::Base, kButton);
  all(QPalette::AlternateBase, kButton);
  all(QPalette::ToolTipBase, kButton);
  all(QPalette::ToolTipText, kText);
  all(QPalette::PlaceholderText, kPlaceholder);
  all(QPalette::Text, kText);
  all(QPalette::Button, kButton);
  all(QPalette::ButtonText, kText);
  all(QPalette::BrightText, kText);
  // Bevel shades: the theme has none of its own, so they stay on the button colour.
  all(QPalette::Light, kButton);
  all(QPalette::Midlight, kButton);
  all(QPalette::Mid, kButton);
  all(QPalette::Dark, kButton);
  all(QPalette::Shadow, kShadow);
  all(QPalette::Highlight, kHover);
  all(QPalette::HighlightedText, kText);
  all(QPalette::Link, kHyperlink);
  all(QPalette::LinkVisited, kHyperlink);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                    QPalette::HighlightedText, QPalette::BrightText}) {
    p.setColor(QPalette::Disabled, role, color(kDisabledText));
  }
  p.setColor(QPalette::Disabled, QPalette::Button, color(kDisabledButton));
  p.setColor(QPalette::Disabled, QPalette::Base, color(kDisabledButton));
  return p;
}

// Whether a control shows its focus: it has it, and it came from the keyboard, so that a mouse
// user never sees a ring.
bool showsFocus(const QStyleOption* option) {
  return (option->state & QStyle::State_HasFocus) &&
         (option->state & QStyle::State_KeyboardFocusChange);
}

// A face of `fill` with a soft shadow `depth` pixels deep around it, inside `rect`; with the
// focus ring in place of the shadow when `focused`.
void drawFace(QPainter* painter, const QRect& rect, const QColor& fill, int depth, bool focused) {
  const QRect face = rect.adjusted(depth, depth, -depth, -depth);
  if (focused) {
    const QRegion ring = QRegion(rect).subtracted(face);
    for (const QRect& part : ring) painter->fillRect(part, color(kFocusRing));
  } else {
    drawShadow(painter, face, depth);
  }
  painter->fillRect(face, fill);
}

// Keeps a button or drop-down in the hover colour for a moment after a click on it, so that the
// click shows even when the pointer leaves at once. One per control, a child of it; GUI thread
// only.
class HoverHold : public QObject {
  Q_OBJECT
 public:
  HoverHold(QWidget* control, ThemeClock clock)
      : QObject(control), control_(control), clock_(std::move(clock)) {
    setObjectName(QStringLiteral("hoverHold"));
    timer_.setSingleShot(true);
    // A coarse timer may fire early, which would leave the hover colour until the next repaint.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &HoverHold::check);
  }

  static HoverHold* of(const QWidget* control) {
    return control ? control->findChild<HoverHold*>(QString(), Qt::FindDirectChildrenOnly)
                   : nullptr;
  }

  bool held() const { return since_ && clock_() - *since_ < kHoverHold; }

  void start() {
    since_ = clock_();
    timer_.start(kHoverHold);
    control_->update();
  }

 private:
  void check() {
    if (!since_) return;
    const auto left = kHoverHold - (clock_() - *since_);
    if (left > left.zero()) {
      timer_.start(std::chrono::ceil<std::chrono::milliseconds>(left));
      return;
    }
    since_.reset();
    control_->update();
  }

  QWidget* const control_;
  const ThemeClock clock_;
  QTimer timer_;
  std::optional<std::chrono::steady_clock::time_point> since_;
};

QColor faceColor(const QStyleOption* option, const QWidget* widget) {
  if (!(option->state & QStyle::State_Enabled)) return color(kDisabledButton);
  if (option->state & (QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On)) {
    return color(kHover);
  }
  if (const HoverHold* hold = HoverHold::of(widget); hold && hold->held()) return color(kHover);
  return color(kButton);
}

// A down-pointing chevron centred in `box`.
void drawArrow(QPainter* painter, const QRect& box, const QColor& ink) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  const QPointF c = QRectF(box).center();
  const qreal half = box.width() / 5.0;
  QPainterPath path;
  path.moveTo(c.x() - half, c.y() - half / 2);
  path.lineTo(c.x(), c.y() + half / 2);
  path.lineTo(c.x() + half, c.y() - half / 2);
  painter->setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(path);
  painter->restore();
}

// The slider of a scroll bar without step buttons: the groove is the whole bar.
QRect sliderRect(const QStyleOptionSlider* sb, const QRect& groove, int minLength) {
  const bool horizontal = sb->orientation == Qt::Horizontal;
  const int length = horizontal ? groove.width() : groove.height();
  const qint64 range = qint64(sb->maximum) - sb->minimum;
  int sliderLength = length;
  if (range > 0) {
    sliderLength = int(qint64(length) * sb->pageStep / (range + sb->pageStep));
    sliderLength = std::clamp(sliderLength, std::min(minLength, length), length);
  }
  const int start = QStyle::sliderPositionFromValue(sb->minimum, sb->maximum, sb->sliderPosition,
                                                    length - sliderLength, sb->upsideDown);
  if (horizontal) return {groove.left() + start, groove.top(), sliderLength, groove.height()};
  return {groove.left(), groove.top() + start, groove.width(), sliderLength};
}

}  // namespace

myTheme::myTheme(ThemeClock clock)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))),
      clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

QPalette myTheme::standardPalette() const { return themePalette(); }

void myTheme::polish(QPalette& palette) { palette = themePalette(); }

void myTheme::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  // Hover colours need hover events.
  if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
      qobject_cast<QAbstractSlider*>(widget)) {
    widget->setAttribute(Qt::WA_Hover, true);
  }
  const auto holdOf = [this](QWidget* control) {
    HoverHold* hold = HoverHold::of(control);
    return hold ? hold : new HoverHold(control, clock_);
  };
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    connect(button, &QAbstractButton::clicked, holdOf(button), &HoverHold::start,
            Qt::UniqueConnection);
  } else if (qobject_cast<QComboBox*>(widget)) {
    holdOf(widget);  // started by the drop-down when its list closes
  }
}

void myTheme::unpolish(QWidget* widget) {
  delete HoverHold::of(widget);
  QProxyStyle::unpolish(widget);
}

int myTheme::pixelMetric(PixelMetric metric, const QStyleOption* option,
                         const QWidget* widget) const {
  switch (metric) {
    case PM_LayoutLeftMargin:
    case PM_LayoutTopMargin:
    case PM_LayoutRightMargin:
    case PM_LayoutBottomMargin:
    case PM_LayoutHorizontalSpacing:
    case PM_LayoutVerticalSpacing:
      return kPadding;
    case PM_ButtonMargin:
      return 2 * kPadding;
    case PM_SmallIconSize:
    case PM_ButtonIconSize:
      return kInlineIconSize;
    case PM_ScrollBarExtent:
      return kScrollBarSize;
    case PM_ScrollBarSliderMin:
      return kInlineIconSize;
    case PM_ComboBoxFrameWidth:
      return kShadowDepth;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

int myTheme::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                       QStyleHintReturn* returnData) const {
  switch (hint) {
    case SH_ComboBox_Popup:  // a plain list directly below the drop-down, not a menu
      return 0;
    case SH_ComboBox_ListMouseTracking:  // the option under the pointer shows the hover colour
      return 1;
    case SH_ScrollBar_Transient:
      return 0;
    case SH_ItemView_ShowDecorationSelected:
      return 1;
    default:
      return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
}

QSize myTheme::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                const QWidget* widget) const {
  switch (type) {
    case CT_PushButton:
      // Caption with twice the padding at each side and the padding above and below, on a face
      // at least an inline icon high, inside the shadow.
      return {size.width() + 4 * kPadding + 2 * kShadowDepth,
              std::max(size.height(), kInlineIconSize) + 2 * kPadding + 2 * kShadowDepth};
    case CT_ComboBox:
      return {size.width() + 2 * kPadding + kInlineIconSize + 2 * kPadding + 2 * kShadowDepth,
              std::max(size.height(), kInlineIconSize) + 2 * kPadding + 2 * kShadowDepth};
    default:
      return QProxyStyle::sizeFromContents(type, option, size, widget);
  }
}

QRect myTheme::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                              SubControl subControl, const QWidget* widget) const {
  if (control == CC_ComboBox) {
    const QRect face =
        option->rect.adjusted(kShadowDepth, kShadowDepth, -kShadowDepth, -kShadowDepth);
    QRect result;
    switch (subControl) {
      case SC_ComboBoxArrow:
        result =
            QRect(face.right() + 1 - kPadding - kInlineIconSize,
                  face.center().y() + 1 - kInlineIconSize / 2, kInlineIconSize, kInlineIconSize);
        break;
      case SC_ComboBoxEditField:
        result =
            face.adjusted(2 * kPadding, kPadding, -(2 * kPadding + kInlineIconSize), -kPadding);
        break;
      case SC_ComboBoxFrame:
      case SC_ComboBoxListBoxPopup:
        result = option->rect;
        break;
      default:
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
    return visualRect(option->direction, option->rect, result);
  }
  if (control == CC_ScrollBar) {
    if (const auto* sb = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
      const QRect groove = sb->rect;
      const QRect slider = sliderRect(sb, groove, pixelMetric(PM_ScrollBarSliderMin, sb, widget));
      const bool horizontal = sb->orientation == Qt::Horizontal;
      switch (subControl) {
        case SC_ScrollBarAddLine:
        case SC_ScrollBarSubLine:
          return {};
        case SC_ScrollBarGroove:
          return groove;
        case SC_ScrollBarSlider:
          return slider;
        case SC_ScrollBarSubPage:
          return horizontal ? QRect(groove.topLeft(), QPoint(slider.left() - 1, groove.bottom()))
                            : QRect(groove.topLeft(), QPoint(groove.right(), slider.top() - 1));
        case SC_ScrollBarAddPage:
          return horizontal
                     ? QRect(QPoint(slider.right() + 1, groove.top()), groove.bottomRight())
                     : QRect(QPoint(groove.left(), slider.bottom() + 1), groove.bottomRight());
        default:
          break;
      }
    }
  }
  return QProxyStyle::subControlRect(control, option, subControl, widget);
}

void myTheme::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
  switch (element) {
    case PE_PanelButtonCommand:
    case PE_PanelButtonBevel:
      drawFace(painter, option->rect, faceColor(option, widget), kShadowDepth, showsFocus(option));
      return;
    case PE_FrameFocusRect:
    case PE_FrameDefaultButton:
      return;  // the face shows the focus as a ring
    case PE_IndicatorArrowDown:
      drawArrow(painter, option->rect,
                color(option->state & State_Enabled ? kIcon : kDisabledIcon));
      return;
    default:
      break;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void myTheme::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                          const QWidget* widget) const {
  if (element == CE_ComboBoxLabel) {
    if (const auto* cb = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
      // The placeholder is drawn in the text colour like a chosen option.
      QStyleOptionComboBox copy(*cb);
      const QColor ink = color(cb->state & State_Enabled ? kText : kDisabledText);
      copy.palette.setColor(QPalette::ButtonText, ink);
      copy.palette.setColor(QPalette::Text, ink);
      painter->save();
      painter->setPen(ink);
      QProxyStyle::drawControl(element, &copy, painter, widget);
      painter->restore();
      return;
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void myTheme::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                 QPainter* painter, const QWidget* widget) const {
  if (control == CC_ComboBox) {
    drawFace(painter, option->rect, faceColor(option, widget), kShadowDepth, showsFocus(option));
    QStyleOption arrow(*option);
    arrow.rect = subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
    drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
    return;
  }
  if (control == CC_ScrollBar) {
    if (const auto* sb = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
      // Thin and inset while the pointer is elsewhere, full thickness under the pointer.
      QRect slider = subControlRect(CC_ScrollBar, sb, SC_ScrollBarSlider, widget);
      const bool wide = (sb->state & (State_MouseOver | State_Sunken)) != 0;
      if (!wide) {
        if (sb->orientation == Qt::Horizontal) {
          slider.setTop(sb->rect.bottom() + 1 - kSmallScrollBarSize - kSmallScrollBarSize);
          slider.setHeight(kSmallScrollBarSize);
        } else {
          slider.setLeft(sb->rect.right() + 1 - kSmallScrollBarSize - kSmallScrollBarSize);
          slider.setWidth(kSmallScrollBarSize);
        }
      }
      painter->fillRect(slider, color(kScrollBar));
      return;
    }
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// A soft shadow `depth` units deep around `face`: one-pixel rings, the one at the face in the
// shadow colour and each further out fainter.
void drawShadow(QPainter* painter, const QRect& face, int depth) {
  for (int ring = 1; ring <= depth; ++ring) {
    QColor shade = color(kShadow);
    shade.setAlpha(qAlpha(kShadow) * (depth + 1 - ring) / depth);
    const QRegion area = QRegion(face.adjusted(-ring, -ring, ring, ring))
                             .subtracted(face.adjusted(1 - ring, 1 - ring, ring - 1, ring - 1));
    for (const QRect& part : area) painter->fillRect(part, shade);
  }
}

void holdHover(QWidget* control) {
  if (HoverHold* hold = HoverHold::of(control)) hold->start();
}

void installTheme(ThemeClock clock) {
  auto* theme = new myTheme(std::move(clock));
  QApplication::setStyle(theme);
  QApplication::setPalette(theme->standardPalette());
  QApplication::setFont(textFont());
}

}  // namespace dorrin

#include "theme.moc"
