#pragma once
// Telling a screen reader of a new message.

class QLabel;
class QString;

namespace dorrin {

// Sets the label's text. A new, non-empty text is also announced politely to assistive
// technology where Qt can announce (6.8 on); a reader is told of it by the label's name change
// in any case.
void setAnnouncedText(QLabel* label, const QString& text);

}  // namespace dorrin
