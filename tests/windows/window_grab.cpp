// Saves the program's main window, found by its title, as a PNG once it has shown and holds
// still (two equal grabs in a row). Runs in the same Wine session as the program. Waits up to
// 60 s; exit status 1 when no such window showed.
//
//   window_grab TITLE FILE
#include <windows.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_grab TITLE FILE\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const std::wstring title = QString::fromUtf8(argv[1]).toStdWString();
  QImage previous;
  for (int attempt = 0; attempt < 200; ++attempt) {
    HWND window = FindWindowW(nullptr, title.c_str());
    RECT box{};
    if (window != nullptr && IsWindowVisible(window) && GetWindowRect(window, &box)) {
      const QImage shot =
          QGuiApplication::primaryScreen()
              ->grabWindow(0, box.left, box.top, box.right - box.left, box.bottom - box.top)
              .toImage();
      if (shot.width() >= 750 && shot.height() >= 600 && shot == previous) {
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
  std::fprintf(stderr, "window_grab: no window \"%s\" showed up\n", argv[1]);
  return 1;
}
