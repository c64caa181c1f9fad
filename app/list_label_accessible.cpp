/*
 * Supplies Qt with accessible answers for ListLabel: the installed factory wraps a label in an
 * interface that reads its name and state from the live widget at each query.
 */
#include "list_label_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <mutex>

#include "list_label.h"

namespace dorrin {

namespace {

// The answers Qt's own interface gives for a plain-text label without a buddy.
class ListLabelAccessible : public QAccessibleWidget {
 public:
  explicit ListLabelAccessible(ListLabel* label)
      : QAccessibleWidget(label, QAccessible::StaticText) {}

  QString text(QAccessible::Text t) const override {
    QString str;
    if (t == QAccessible::Name) {
      str = widget()->accessibleName();
      // A name given to the widget wins over the text it shows.
      if (str.isEmpty()) str = static_cast<const ListLabel*>(widget())->text();
    }
    // Serves the other kinds of text, and a name when both sources above are empty.
    if (str.isEmpty()) str = QAccessibleWidget::text(t);
    return str;
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
  }
};

QAccessibleInterface* listLabelFactory(const QString& className, QObject* object) {
  // Null leaves objects of other classes to Qt's remaining factories.
  if (className != QLatin1String(ListLabel::staticMetaObject.className())) return nullptr;
  auto* label = qobject_cast<ListLabel*>(object);
  return label ? new ListLabelAccessible(label) : nullptr;
}

}  // namespace

void installListLabelAccessibility() {
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(listLabelFactory); });
}

}  // namespace dorrin
