// Saves the program's main window, found by its title, as a PNG once it has shown and holds
// still (two equal grabs in a row). Runs in the same Wine session as the program. Waits up to
// 60 s; exit status 1 when no such window of at least the given size (physical pixels, 750 by
// 600 unless given) showed.
//
//   window_grab TITLE FILE [MIN_WIDTH MIN_HEIGHT]
#include <windows.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QThread>
#include <cstdio>
#include <cstdlib>

// Most of the window is its background colour; a grab of the wrong place is not.
bool showsWindow(const QImage& shot) {
  const QImage image = shot.convertToFormat(QImage::Format_RGB32);
  qsizetype background = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) background += (line[x] & 0xFFFFFF) == 0x424242;
  }
  return background * 2 > qsizetype(image.width()) * image.height();
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: window_grab TITLE FILE [MIN_WIDTH MIN_HEIGHT]\n");
    return 2;
  }
  const int minWidth = argc == 5 ? std::atoi(argv[3]) : 750;
  const int minHeight = argc == 5 ? std::atoi(argv[4]) : 600;
  QGuiApplication app(argc, argv);
  const std::wstring title = QString::fromUtf8(argv[1]).toStdWString();
  QImage previous;
  for (int attempt = 0; attempt < 200; ++attempt) {
    HWND window = FindWindowW(nullptr, title.c_str());
    RECT box{};
    if (window != nullptr && IsWindowVisible(window) && GetWindowRect(window, &box)) {
      // The rectangle is in physical pixels (this program is DPI-aware, as Qt makes it); the
      // screen's grab takes logical ones and gives physical pixels back.
      QScreen* screen = QGuiApplication::primaryScreen();
      const qreal ratio = screen->devicePixelRatio();
      const QImage shot = screen
                              ->grabWindow(0, qRound(box.left / ratio), qRound(box.top / ratio),
                                           qRound((box.right - box.left) / ratio),
                                           qRound((box.bottom - box.top) / ratio))
                              .toImage();
      if (shot.width() >= minWidth && shot.height() >= minHeight && shot == previous &&
          showsWindow(shot)) {
        if (!shot.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
          std::fprintf(stderr, "window_grab: cannot write %s\n", argv[2]);
          return 1;
        }
        std::printf("window_grab: %dx%d\n", shot.width(), shot.height());
        return 0;
      }
      previous = shot;
    }
    QThread::msleep(300);
  }
  std::fprintf(stderr, "window_grab: no window \"%s\" of at least %dx%d showed up (last %dx%d)\n",
               argv[1], minWidth, minHeight, previous.width(), previous.height());
  return 1;
}
