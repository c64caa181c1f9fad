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
