#!/usr/bin/env python3
"""Runs the start-up probe against the local HTTPS test service and checks how the process ends.

Usage: gui_startup_check.py PROBE exit|close|fatal

exit, close: the probe quits (by Exit, or by closing the window) while the monitor, a finder task
and another task each wait for a response that the service holds back for two minutes. The process
must end at once with status 0, having written nothing to standard error.

fatal: the probe starts on a platform that Qt does not have. Qt's fatal message must go through
the runtime's log (which the probe points at standard output) and nowhere else, and the process
must not go on.
"""

import os
import subprocess
import sys
import time

probe, mode = sys.argv[1], sys.argv[2]
environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")

if mode == "fatal":
    try:
        run = subprocess.run([probe, mode], capture_output=True, timeout=60, env=environment)
    except subprocess.TimeoutExpired:
        sys.exit("FAIL: the process did not end")
    failures = []
    if run.returncode == 0:
        failures.append("exit status 0 after a fatal message")
    out = run.stdout.decode("utf-8", "replace")
    if not out.startswith("log: ") or "platform plugin" not in out:
        failures.append("the runtime's log did not get Qt's fatal message: %r" % run.stdout)
    if run.stderr:
        failures.append("standard error not empty: %r" % run.stderr)
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)

started = time.monotonic()
try:
    run = subprocess.run([probe, mode], capture_output=True, timeout=90, env=environment)
except subprocess.TimeoutExpired:
    sys.exit("FAIL: the process did not end")
elapsed = time.monotonic() - started

failures = []
if run.returncode != 0:
    failures.append("exit status %d, expected 0" % run.returncode)
if run.stderr:
    failures.append("standard error not empty: %r" % run.stderr)
if run.stdout != b"quitting with requests in flight\n":
    failures.append("unexpected standard output: %r" % run.stdout)
# Start-up, a monitor cycle of one second and the quit: far below the two minutes that a wait
# for the held-back responses would take.
if elapsed > 30:
    failures.append("took %.1f s: the process waited for its tasks" % elapsed)
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
