#include "screen_bound.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace dorrin {

namespace {

// Lives as a child of the window and follows its layout, its screen and that screen's area.
class ScreenBound : public QObject {
 public:
  explicit ScreenBound(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
    apply();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    switch (event->type()) {
      case QEvent::LayoutRequest:
        // The layout takes the request after the filters: lay out now, so that the bound is
        // worked out from the new content.
        if (QLayout* layout = window_->layout()) layout->activate();
        apply();
        break;
      case QEvent::Show:
      case QEvent::WinIdChange:
        follow();
        apply();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void follow() {
    if (QWindow* handle = window_->windowHandle(); handle && handle != handle_) {
      handle_ = handle;
      connect(handle, &QWindow::screenChanged, this, [this] { apply(); });
    }
  }

  // The room for the window's own area on its screen.
  QSize room() {
    QScreen* screen = window_->screen();
    if (screen != screen_) {
      if (screen_) disconnect(screen_, nullptr, this, nullptr);
      screen_ = screen;
      if (screen) connect(screen, &QScreen::availableGeometryChanged, this, [this] { apply(); });
    }
    if (!screen) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The frame is known once the window is shown; until then it counts as none.
    const QSize frame = window_->isVisible()
                            ? (window_->frameGeometry().size() - window_->size()).expandedTo({0, 0})
                            : QSize(0, 0);
    return (screen->availableGeometry().size() - frame).expandedTo({1, 1});
  }

  void apply() {
    const QSize largest = room();
    const QLayout* layout = window_->layout();
    const QSize least = layout ? layout->totalMinimumSize().boundedTo(largest) : QSize(0, 0);
    if (window_->maximumSize() == largest && window_->minimumSize() == least) return;
    // Never a least size above the largest, not even for a moment.
    window_->setMinimumSize(window_->minimumSize().boundedTo(largest));
    window_->setMaximumSize(largest);
    window_->setMinimumSize(least);
  }

  QWidget* const window_;
  QPointer<QWindow> handle_;
  QPointer<QScreen> screen_;
};

}  // namespace

void keepWithinScreen(QWidget* window) { new ScreenBound(window); }

}  // namespace dorrin
