#pragma once
// For a Qt Test program whose window gets label texts from monitor and finder tasks, included
// once in its main source file.
//
// Qt is not built with the thread sanitizer, so the sanitizer sees neither the locks nor the
// atomics inside it. Left out therefore, beside Qt Test's watchdog: memory that Qt itself moves or
// frees under its own locks (its posted-event queue), and the queued call that the window's
// labels post from a task, which Qt's queue lock hands to the window's thread. Every other access
// of our code on either side stays checked.
#include "qt_test_tsan_suppressions.h"

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return QT_TEST_WATCHDOG_TSAN_SUPPRESSIONS
      "called_from_lib:libQt6Core.so.6\n"
      "race:QueuedLabels::post\n"
      "race:QMetaObject::invokeMethodImpl\n"
      // The posted call is destroyed on the window's thread after Qt's queue handed it over.
      "race:QMetaCallEvent::~QMetaCallEvent\n"
      "race:QCoreApplicationPrivate::sendPostedEvents\n";
}
#endif
