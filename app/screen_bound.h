#pragma once
// Keeps a top-level window within what its screen can show.

class QWidget;

namespace dorrin {

// From now on the window is never smaller than its layout's least size and never larger than the
// available area of the screen it is on (less its frame): it grows to fit its content up to that
// area. Content that needs more room than the screen has gets what there is and is cut off, so
// that no text makes a window, and a backing store, of a size no platform can show. The layout
// must leave the window's sizes alone (QLayout::SetNoConstraint).
void keepWithinScreen(QWidget* window);

}  // namespace dorrin
