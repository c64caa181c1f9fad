// Saves the main window on a virtual X display as a PNG. Waits (up to 30 s) until the screen
// shows a window of at least 750 by 600 that looks the same in two grabs in a row, then keeps the
// smallest rectangle holding every pixel that is not the display's black background.
//
//   gui_screen_grab FILE

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>

namespace {

QImage grabWindowArea() {
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  QRect box;
  for (int y = 0; y < screen.height(); ++y) {
    for (int x = 0; x < screen.width(); ++x) {
      if ((screen.pixel(x, y) & 0xFFFFFF) != 0) box |= QRect(x, y, 1, 1);
    }
  }
  return box.isEmpty() ? QImage() : screen.copy(box);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gui_screen_grab FILE\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  QImage previous;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QImage shot = grabWindowArea();
    if (shot.width() >= 750 && shot.height() >= 600 && shot == previous) {
      if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "gui_screen_grab: cannot write %s\n", argv[1]);
        return 1;
      }
      return 0;
    }
    previous = shot;
    QThread::msleep(300);
  }
  std::fprintf(stderr, "gui_screen_grab: no window showed up\n");
  return 1;
}
