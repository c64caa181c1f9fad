#include "drop_down.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>
#include <algorithm>

#include "theme.h"

namespace dorrin {

// The shadow of an open drop-down list. The list is a window of its own that stays inside the
// main window, so the main window draws the shadow beneath it, within its own area.
class PopupShadow : public QWidget {
 public:
  explicit PopupShadow(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("popupShadow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }

  // Puts the shadow around the list at `list`, in global coordinates.
  void follow(const QRect& list) {
    QWidget* window = parentWidget();
    list_ = QRect(window->mapFromGlobal(list.topLeft()), list.size());
    const int d = themeTable::kPopupShadowDepth;
    setGeometry(list_.adjusted(-d, -d, d, d) & window->rect());
    raise();
    show();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    drawShadow(&painter, list_.translated(-pos()), themeTable::kPopupShadowDepth);
  }

 private:
  QRect list_;  // in the window's coordinates
};

DropDown::DropDown(const QStringList& options, const QString& placeholder, QWidget* parent)
    : QComboBox(parent) {
  setFocusPolicy(Qt::TabFocus);
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  addItems(options);
  setMaxVisibleItems(std::max<int>(options.size(), 1));
  setPlaceholderText(placeholder);
  setCurrentIndex(-1);
}

DropDown::~DropDown() { delete shadow_.data(); }

void DropDown::setPurpose(const QString& purpose) {
  setAccessibleName(purpose);
  setAccessibleDescription(purpose);
}

// The open list is moved up where it would run past the window's bottom edge, and cut to the
// window's height (scrolling) where it is taller than the window.
void DropDown::showPopup() {
  // The list's window exists once the view does; watched from before it shows.
  view()->window()->installEventFilter(this);
  QComboBox::showPopup();
  QWidget* list = view()->window();
  if (list == window()) return;
  const QRect area(window()->mapToGlobal(QPoint(0, 0)), window()->size());
  QRect g = list->geometry();
  g.setHeight(std::min(g.height(), area.height()));
  if (g.bottom() > area.bottom()) g.moveBottom(area.bottom());
  if (g.top() < area.top()) g.moveTop(area.top());
  list->setGeometry(g);
}

// The shadow follows the open list; the list's closing ends a click on the drop-down, which the
// hover colour then shows for a moment.
bool DropDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view()->window() && watched != window()) {
    const auto* list = static_cast<const QWidget*>(watched);
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Move:
      case QEvent::Resize:
        if (list->isVisible()) shadow()->follow(list->geometry());
        break;
      case QEvent::Hide:
        if (shadow_) shadow_->hide();
        holdHover(this);
        break;
      default:
        break;
    }
  }
  return QComboBox::eventFilter(watched, event);
}

PopupShadow* DropDown::shadow() {
  if (!shadow_ || shadow_->parentWidget() != window()) {
    delete shadow_.data();
    shadow_ = new PopupShadow(window());
  }
  return shadow_;
}

}  // namespace dorrin
