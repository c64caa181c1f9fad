// Saves the window on a virtual X display as a PNG: grabs the whole screen and keeps the smallest
// rectangle holding every pixel that is not the display's black background.
//
//   gui_screen_grab FILE

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gui_screen_grab FILE\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  QRect box;
  for (int y = 0; y < screen.height(); ++y) {
    for (int x = 0; x < screen.width(); ++x) {
      if ((screen.pixel(x, y) & 0xFFFFFF) != 0) box |= QRect(x, y, 1, 1);
    }
  }
  if (box.isEmpty()) {
    std::fprintf(stderr, "gui_screen_grab: nothing on the screen\n");
    return 1;
  }
  if (!screen.copy(box).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "gui_screen_grab: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
