#pragma once
// For every Qt Test program: the thread sanitizer's suppressions of Qt Test's own watchdog.
//
// Qt is not built with the thread sanitizer: it cannot see how Qt Test's watchdog thread is
// joined and reports the teardown of its wait condition as races. The watchdog waits in
// pthread_cond_wait, or in pthread_cond_clockwait when it waits with a deadline; only those
// stacks are matched.
#define QT_TEST_WATCHDOG_TSAN_SUPPRESSIONS \
  "race:QWaitCondition::~QWaitCondition\n" \
  "race_top:pthread_cond_wait\n"           \
  "race_top:pthread_cond_clockwait\n"

// For Qt Test programs that meet Qt's D-Bus connection (the AT-SPI accessibility bridge): Qt's
// D-Bus thread makes the connection with libdbus (and GLib's main loop) and trades it, its
// objects and posted events with the GUI thread under Qt's own locks, which the sanitizer cannot
// see. What those libraries allocate, free and lock, and libdbus's two locks taken in either
// order, are left out; our code runs on the GUI thread alone there and stays checked.
#define QT_DBUS_TSAN_SUPPRESSIONS      \
  "called_from_lib:libQt6Core.so.6\n"  \
  "called_from_lib:libQt6DBus.so.6\n"  \
  "called_from_lib:libdbus-1.so.3\n"   \
  "called_from_lib:libglib-2.0.so.0\n" \
  "race:libdbus-1.so.3\n"              \
  "race:libglib-2.0.so.0\n"            \
  "deadlock:libdbus-1.so.3\n"          \
  "race:QCoreApplicationPrivate::sendPostedEvents\n"

// For Qt Test programs that open a drop-down's list: painting it and its shadow, Qt's raster
// engine hands large fills and conversions to the threads of its own thread pool and takes them
// back under Qt's locks, which the sanitizer cannot see. What those threads allocate, change
// and free inside Qt's libraries is left out; our painting code runs on the GUI thread alone.
#define QT_PAINT_POOL_TSAN_SUPPRESSIONS \
  "called_from_lib:libQt6Core.so.6\n"   \
  "race:libQt6Gui.so.6\n"               \
  "race:QArrayData::reallocateUnaligned\n"
