#pragma once
// The entry of a Qt Test program over the window: the application object as the program makes
// it (no desktop settings, the theme installed), then the tests of `TestClass`; under the
// thread sanitizer with the suppressions of Qt Test's watchdog, of Qt's D-Bus connection and of
// Qt's painting threads.

#include <QApplication>
#include <QtTest>

#include "qt_test_tsan_suppressions.h"
#include "theme.h"

#if defined(__SANITIZE_THREAD__)
#define DORRIN_GUI_TEST_TSAN_SUPPRESSIONS                               \
  extern "C" const char* __tsan_default_suppressions() {                \
    return QT_TEST_WATCHDOG_TSAN_SUPPRESSIONS QT_DBUS_TSAN_SUPPRESSIONS \
        QT_PAINT_POOL_TSAN_SUPPRESSIONS;                                \
  }
#else
#define DORRIN_GUI_TEST_TSAN_SUPPRESSIONS
#endif

#define DORRIN_GUI_TEST_MAIN(TestClass)              \
  DORRIN_GUI_TEST_TSAN_SUPPRESSIONS                  \
  int main(int argc, char** argv) {                  \
    QGuiApplication::setDesktopSettingsAware(false); \
    QApplication app(argc, argv);                    \
    dorrin::installTheme();                          \
    TestClass test;                                  \
    return QTest::qExec(&test, argc, argv);          \
  }
