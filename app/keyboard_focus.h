#pragma once
// Operating the window from the keyboard.

#include <QList>

class QWidget;

namespace dorrin {

// Lets `controls` take the keyboard focus by Tab and Shift+Tab only (a click gives none), in the
// order given, and makes Enter press a focused button as Space does. Until the first Tab the
// window itself holds the focus, so that no control is focused when it opens.
void setKeyboardOrder(QWidget* window, const QList<QWidget*>& controls);

}  // namespace dorrin
