#!/usr/bin/env python3
"""Runs a program variant whose service origin cannot be reached and checks how it ends.

Usage: check_failed_start.py PROGRAM STORES_ADDRESS

Expects exit status 1, nothing on standard output and exactly one line on standard error:
"YYYY/MM/DD HH:MM:SS [Get STORES_ADDRESS: cause]". A program that shows its window instead runs
its event loop and never ends; the time limit turns that into a failure.
"""

import os
import re
import subprocess
import sys

# When a process under Wine ends while one of its threads is in a call to the Wine server, Wine
# itself writes a line such as "wine client error:2a8: sendmsg: Socket operation on non-socket" to
# the program's standard error. Windows has no such line: it is not the program's.
WINE_CLIENT_ERROR = r"(?m)^wine client error:[0-9a-f]+: [^\n]*\n"


def failures_of(command, address, env, timeout, line_end=r"\n", runner_line=None):
    """What is wrong with how `command` ends; empty when it ends as a failed start must.

    `runner_line`, when given, matches whole lines that the program's runner writes to the same
    standard error on its own; they are left out before the check."""
    try:
        run = subprocess.run(command, capture_output=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return ["the program did not end; it went on past the failed store fetch"]
    failures = []
    if run.returncode != 1:
        failures.append("exit status %d, expected 1" % run.returncode)
    if run.stdout:
        failures.append("standard output not empty: %r" % run.stdout)
    line = re.compile(r"\d{4}/(0[1-9]|1[0-2])/(0[1-9]|[12]\d|3[01]) ([01]\d|2[0-3]):[0-5]\d:"
                      r"[0-5]\d \[Get " + re.escape(address) + r": [^\r\n\]]+\]" + line_end)
    stderr = run.stderr.decode("utf-8", "replace")
    if runner_line is not None:
        stderr = re.sub(runner_line, "", stderr)
    if not line.fullmatch(stderr):
        failures.append("standard error is not one log line: %r" % run.stderr)
    return failures


if __name__ == "__main__":
    program, address = sys.argv[1], sys.argv[2]
    found = failures_of([program], address, dict(os.environ, QT_QPA_PLATFORM="offscreen"), 60)
    for failure in found:
        print("FAIL:", failure)
    sys.exit(1 if found else 0)
