#!/usr/bin/env python3
"""Runs a packed Windows program variant under Wine, unzipped into an empty folder, the way a
user would: nothing from the build on its DLL search path.

Usage: check_program.py WINE_RUN ZIP closed STORES_ADDRESS
       check_program.py WINE_RUN ZIP window WINDOW_GRAB PNG [MIN_WIDTH MIN_HEIGHT]

closed: the origin cannot be reached; expects exit status 1, nothing on standard output and
exactly one log line "YYYY/MM/DD HH:MM:SS [Get STORES_ADDRESS: cause]" on standard error.
window: the origin is the test service; expects the window "iPhone12|Mini|Pro|ProMax" to show,
at least MIN_WIDTH by MIN_HEIGHT physical pixels, and saves it as PNG. Both run on the test run's virtual display, with Windows' own platform.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from check_failed_start import WINE_CLIENT_ERROR, failures_of  # noqa: E402

TITLE = "iPhone12|Mini|Pro|ProMax"


def unpack(zip_path, into):
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(into)
    folders = os.listdir(into)
    if len(folders) != 1:
        sys.exit("FAIL: the zip should hold one folder, holds %r" % folders)
    folder = os.path.join(into, folders[0])
    exes = [n for n in os.listdir(folder) if n.endswith(".exe")]
    if len(exes) != 1:
        sys.exit("FAIL: the zip should hold one program, holds %r" % exes)
    return os.path.join(folder, exes[0])


def closed(wine_run, program, address):
    env = dict(os.environ, DORRIN_WINE_NO_DLL_PATH="1")
    # Wine hands the program's standard error over with Windows line ends.
    return failures_of([wine_run, program], address, env, 120, r"\r?\n", WINE_CLIENT_ERROR)


def window(wine_run, program, grab, png, size):
    # The program and the grabber share the run's display and one Wine session.
    script = '''
      wine_run=$1 grab=$3 title=$4 png=$5
      DORRIN_WINE_NO_DLL_PATH=1 "$1" "$2" & program=$!
      status=0
      shift 5
      "$wine_run" "$grab" "$title" "$png" "$@" || status=$?
      kill "$program" 2>/dev/null || true
      wait "$program" 2>/dev/null || true
      exit "$status"
    '''
    try:
        run = subprocess.run(["sh", "-c", script, "window", wine_run, program, grab, TITLE, png,
                              *size],
                             capture_output=True, timeout=180)
    except subprocess.TimeoutExpired:
        return ["timed out"]
    sys.stdout.write(run.stdout.decode("utf-8", "replace"))
    if run.returncode != 0:
        return ["no window %r (status %d): %s" % (TITLE, run.returncode,
                                                  run.stderr.decode("utf-8", "replace"))]
    return []


def main():
    wine_run, zip_path, mode = sys.argv[1:4]
    # A folder name with Chinese characters and spaces, as a user's may be: the program must
    # still find its DLLs and its Qt plugins beside it.
    work = tempfile.mkdtemp(prefix="dorrin 解压 ")
    try:
        program = unpack(zip_path, work)
        if mode == "closed":
            failures = closed(wine_run, program, sys.argv[4])
        elif mode == "window":
            failures = window(wine_run, program, sys.argv[4], sys.argv[5], sys.argv[6:8])
        else:
            sys.exit(__doc__)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
