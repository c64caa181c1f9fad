#!/usr/bin/env python3
"""Runs the README's check of a download, as written there, in a folder of downloaded files.

Usage: check_download.py README SUMS DIR

Takes the command of the README's "Check a download" section that reads SUMS (SHA256SUMS-linux
or SHA256SUMS-windows), runs it with sh in DIR, and expects it to succeed with an "OK" line for
each file that SUMS lists; then damages one listed file and expects the command to fail.
"""

import re
import subprocess
import sys


def command_of(readme, sums):
    section = re.search(r"^## Check a download\n(.*?)(?=^## )", open(readme).read(), re.M | re.S)
    if not section:
        sys.exit("FAIL: %s has no section 'Check a download'" % readme)
    for line in section.group(1).splitlines():
        command = line.split("#")[0].strip()
        if command.startswith("sha256sum -c") and command.split()[-1] == sums:
            return command
    sys.exit("FAIL: the README's 'Check a download' has no sha256sum -c line for %s" % sums)


def run(command, folder):
    return subprocess.run(["sh", "-c", command], cwd=folder, capture_output=True, text=True)


def main():
    readme, sums, folder = sys.argv[1:4]
    command = command_of(readme, sums)
    listed = [line.split("  ", 1)[1] for line in open("%s/%s" % (folder, sums)).read().splitlines()]
    failures = []
    result = run(command, folder)
    expected = sorted("%s: OK" % name for name in listed)
    if result.returncode != 0 or sorted(result.stdout.splitlines()) != expected:
        failures.append("%r in %s: status %d, %r%r" % (command, folder, result.returncode,
                                                       result.stdout, result.stderr))
    # A damaged download fails the same command.
    damaged = "%s/%s" % (folder, listed[0])
    data = open(damaged, "rb").read()
    open(damaged, "wb").write(data[:-1] + bytes([data[-1] ^ 1]))
    try:
        if run(command, folder).returncode == 0:
            failures.append("%r passes a damaged %s" % (command, listed[0]))
    finally:
        open(damaged, "wb").write(data)
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
