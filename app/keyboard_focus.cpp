#include "keyboard_focus.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace dorrin {

namespace {

// Enter and Return press a focused button, through the same click that a mouse gives. Qt's
// buttons take them only as the default button of a dialog, which the window has none of.
class EnterPresses : public QObject {
 public:
  explicit EnterPresses(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("enterPresses"));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->isEnabled()) return false;
    if (!key->isAutoRepeat()) button->click();
    return true;
  }
};

}  // namespace

void setKeyboardOrder(QWidget* window, const QList<QWidget*>& controls) {
  auto* enter = new EnterPresses(window);
  QWidget* previous = nullptr;
  for (QWidget* control : controls) {
    control->setFocusPolicy(Qt::TabFocus);
    if (qobject_cast<QAbstractButton*>(control)) control->installEventFilter(enter);
    if (previous) QWidget::setTabOrder(previous, control);
    previous = control;
  }
  // Without a focus of its own, the window would hand it to the first control on opening.
  window->setFocus(Qt::OtherFocusReason);
}

}  // namespace dorrin
