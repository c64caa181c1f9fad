/*
 * Sets a label's text and, from Qt 6.8, announces it when it differs and is not empty.
 */
#include "announce.h"

#include <QAccessible>
#include <QLabel>
#include <QString>
#include <QtGlobal>

namespace dorrin {

void setAnnouncedText(QLabel* label, const QString& text) {
  // Must be compared before setText, after which both texts would match.
  const bool changed = label->text() != text;
  label->setText(text);  // raises the name change itself
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  if (changed && !text.isEmpty() && QAccessible::isActive()) {
    QAccessibleAnnouncementEvent event(label, text);
    event.setPoliteness(QAccessible::AnnouncementPoliteness::Polite);
    QAccessible::updateAccessibility(&event);
  }
#else
  Q_UNUSED(changed);
#endif
}

}  // namespace dorrin
