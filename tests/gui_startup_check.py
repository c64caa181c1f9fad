#!/usr/bin/env python3
"""Runs the start-up probe against the local HTTPS test service and checks how the process ends.

Usage: gui_startup_check.py PROBE exit|close|shot

exit, close: the probe quits (by Exit, or by closing the window) while the monitor, a finder task
and another task each wait for a response that the service holds back for two minutes. The
process must end at once with status 0, having written nothing to standard error.
shot: the probe saves a grab of the window; it must be a PNG at least 750 by 600.
"""

import os
import struct
import subprocess
import sys
import tempfile
import time

probe, mode = sys.argv[1], sys.argv[2]
environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
failures = []

with tempfile.TemporaryDirectory() as scratch:
    args = [probe, mode]
    shot = os.path.join(scratch, "window.png")
    if mode == "shot":
        args.append(shot)
    started = time.monotonic()
    try:
        run = subprocess.run(args, capture_output=True, timeout=90, env=environment)
    except subprocess.TimeoutExpired:
        sys.exit("FAIL: the process did not end")
    elapsed = time.monotonic() - started

    if run.returncode != 0:
        failures.append("exit status %d, expected 0" % run.returncode)
    if run.stderr:
        failures.append("standard error not empty: %r" % run.stderr)
    if mode in ("exit", "close"):
        if run.stdout != b"quitting with requests in flight\n":
            failures.append("unexpected standard output: %r" % run.stdout)
        # Start-up, a monitor cycle of one second and the quit; far below the two minutes that
        # a wait for the held-back responses would take.
        if elapsed > 30:
            failures.append("took %.1f s: the process waited for its tasks" % elapsed)
    else:
        try:
            with open(shot, "rb") as f:
                head = f.read(24)
        except OSError as error:
            head = b""
            failures.append("no screenshot: %s" % error)
        if head[:8] != b"\x89PNG\r\n\x1a\n":
            failures.append("the screenshot is not a PNG")
        else:
            width, height = struct.unpack(">II", head[16:24])
            if width < 750 or height < 600:
                failures.append("screenshot of %dx%d, expected at least 750x600" % (width, height))

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
