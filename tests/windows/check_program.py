#!/usr/bin/env python3
"""Runs a packed Windows program variant under Wine, unzipped into an empty folder, the way a
user would: nothing from the build on its DLL search path.

Usage: check_program.py WINE_RUN ZIP closed STORES_ADDRESS
       check_program.py WINE_RUN ZIP console STORES_ADDRESS CONSOLE_PARENT
       check_program.py WINE_RUN ZIP window WINDOW_GRAB PNG [MIN_WIDTH MIN_HEIGHT]
       check_program.py WINE_RUN ZIP reader UIA_READ

closed: the origin cannot be reached; expects exit status 1, nothing on standard output and
exactly one log line "YYYY/MM/DD HH:MM:SS [Get STORES_ADDRESS: cause]" on standard error; and
the licences beside the program: LICENSE.txt, the text face with its own licence text, and
notices that name every DLL of the folder with its Debian source package.
console: the same origin, the program started by CONSOLE_PARENT as from a console with no
standard handles (the log line must show in that console), with standard error redirected to a
file (the line must be in the file, and the console empty), and from no console at all (it must
still end with status 1).
window: the origin is the test service; expects the window "iPhone12|Mini|Pro|ProMax" to show,
at least MIN_WIDTH by MIN_HEIGHT physical pixels, and saves it as PNG. Both run on the test run's virtual display, with Windows' own platform.
reader: the origin is the test service; reads the window through UI Automation's client
(UIA_READ, tests/windows/uia_read.cpp) as it opens: each drop-down's Name is what it asks for and
its Value empty, the labels are named by their texts; then again after Tab, Down, Tab, Down,
Tab, Space: the first store and the first model are the Values, and the watch is in the list
label.
"""

import os
import re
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


def licence_failures(program):
    folder = os.path.dirname(program)
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    failures = []
    for name, same_as in (("LICENSE.txt", "LICENSE"),
                          ("zh-cn.LICENSE.txt", "resources/zh-cn.LICENSE.txt")):
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or open(path, "rb").read() != \
                open(os.path.join(source, same_as), "rb").read():
            failures.append("%s is not %s" % (name, same_as))
    face = os.path.join(folder, "zh-cn.ttf")
    if not os.path.isfile(face) or \
            "for the dorrin program".encode("utf-16-be") not in open(face, "rb").read():
        failures.append("no zh-cn.ttf with its notice of modification beside the program")
    notices_path = os.path.join(folder, "THIRD-PARTY-NOTICES.txt")
    notices = open(notices_path, encoding="utf-8").read() if os.path.isfile(notices_path) else ""
    for parent, _, names in os.walk(folder):
        for n in names:
            rel = os.path.relpath(os.path.join(parent, n), folder).replace(os.sep, "/")
            if rel.endswith(".dll") and rel not in notices:
                failures.append("THIRD-PARTY-NOTICES.txt does not name %s" % rel)
    # The last names the project's licence by the file it is in this folder.
    for needed in ("zh-cn.ttf", "Debian source package qt6-base ", "LGPL-3.0-only",
                   "schannel-alpn-mingw-wine.patch", "MIT licence, in LICENSE.txt beside this"):
        if needed not in notices:
            failures.append("THIRD-PARTY-NOTICES.txt lacks %r" % needed)
    return failures


def log_line(address, line_end):
    return re.compile(r"\d{4}/(0[1-9]|1[0-2])/(0[1-9]|[12]\d|3[01]) ([01]\d|2[0-3]):[0-5]\d:"
                      r"[0-5]\d \[Get " + re.escape(address) + r": [^\r\n\]]+\]" + line_end)


def console(wine_run, program, address, parent):
    failures = []
    env = dict(os.environ, DORRIN_WINE_NO_DLL_PATH="1")
    log_file = os.path.join(os.path.dirname(program), "stderr.log")

    def windows_path(path):
        return "Z:" + path.replace("/", "\\")

    def start(mode, *extra):
        """The program's exit status and the console's text (rows joined: the console wraps
        long lines), as the parent reports them; None when the parent failed."""
        try:
            run = subprocess.run([wine_run, parent, mode, windows_path(program), *extra],
                                 capture_output=True, timeout=120, env=env)
        except subprocess.TimeoutExpired:
            failures.append("%s: the program did not end" % mode)
            return None, ""
        lines = run.stdout.decode("utf-8", "replace").replace("\r", "").split("\n")
        if run.returncode != 0 or not lines[0].isdigit():
            failures.append("%s: the parent failed (%d): %r" % (mode, run.returncode, run.stdout))
            return None, ""
        return int(lines[0]), "".join(lines[1:])

    status, text = start("console")
    if status is not None:
        if status != 1:
            failures.append("console: exit status %d, expected 1" % status)
        if not log_line(address, "").fullmatch(text):
            failures.append("console: the console shows %r, not one log line" % text)
    status, text = start("redirect", windows_path(log_file))
    if status is not None:
        if status != 1:
            failures.append("redirect: exit status %d, expected 1" % status)
        if text:
            failures.append("redirect: the console shows %r, expected nothing" % text)
        written = open(log_file, "rb").read().decode("utf-8", "replace") \
            if os.path.exists(log_file) else ""
        if not log_line(address, r"\r?\n").fullmatch(written):
            failures.append("redirect: standard error's file holds %r, not one log line" % written)
    status, _ = start("detached")
    if status is not None and status != 1:
        failures.append("detached: exit status %d, expected 1" % status)
    return failures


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


COMBO_BOX, TEXT = "50003", "50020"
# uia_read's status when the system has no UI Automation client that can read a window, and
# CTest's status of a skipped test.
UIA_CLIENT_MISSING, SKIPPED = 3, 77


class NoClient(Exception):
    pass


def reader(wine_run, program, uia_read):
    environment = dict(os.environ, DORRIN_WINE_NO_DLL_PATH="1")
    started = subprocess.Popen([wine_run, program], env=environment)
    failures = []
    try:
        def read(*keys):
            run = subprocess.run([wine_run, uia_read, TITLE, *keys], capture_output=True,
                                 timeout=120)
            out = run.stdout.decode("utf-8", "replace")
            sys.stdout.write(out)
            if run.returncode == UIA_CLIENT_MISSING:
                raise NoClient(run.stderr.decode("utf-8", "replace").strip())
            if run.returncode != 0:
                failures.append("uia_read %s: status %d, %s" % (
                    " ".join(keys), run.returncode, run.stderr.decode("utf-8", "replace").strip()))
                return None
            rows = [line.split("\t") for line in out.splitlines()]
            return [row + [""] * (3 - len(row)) for row in rows]

        def values(rows):
            return {name: value for kind, name, value in rows if kind == COMBO_BOX}

        def texts(rows):
            return {name for kind, name, _ in rows if kind == TEXT}

        rows = read()
        if rows is not None:
            if values(rows) != {"门店": "", "型号": "", "预约台数": ""}:
                failures.append("at start, drop-downs (Name: Value) %r" % values(rows))
            for text in ("请选择门店和型号", "暂停", "状态: "):
                if text not in texts(rows):
                    failures.append("no label named %r among %r" % (text, texts(rows)))
        rows = read("tab", "down", "tab", "down", "tab", "space")
        if rows is not None:
            expected = {"门店": "R448-北京 王府井", "型号": "iphone12mini 64gb 黑色-MG7Y3CH/A",
                        "预约台数": ""}
            if values(rows) != expected:
                failures.append("after the keys, drop-downs %r, expected %r"
                                % (values(rows), expected))
            if "北京 王府井 iphone12mini 64gb 黑色" not in texts(rows):
                failures.append("the watch is not in the list label: %r" % texts(rows))
    except subprocess.TimeoutExpired:
        failures.append("uia_read timed out")
    finally:
        started.kill()
        started.wait()
    return failures


def main():
    wine_run, zip_path, mode = sys.argv[1:4]
    # A folder name with Chinese characters and spaces, as a user's may be: the program must
    # still find its DLLs and its Qt plugins beside it.
    work = tempfile.mkdtemp(prefix="dorrin 解压 ")
    try:
        program = unpack(zip_path, work)
        if mode == "closed":
            failures = closed(wine_run, program, sys.argv[4]) + licence_failures(program)
        elif mode == "console":
            failures = console(wine_run, program, sys.argv[4], sys.argv[5])
        elif mode == "window":
            failures = window(wine_run, program, sys.argv[4], sys.argv[5], sys.argv[6:8])
        elif mode == "reader":
            try:
                failures = reader(wine_run, program, sys.argv[4])
            except NoClient as missing:
                print("SKIP: no UI Automation client here that reads a window:", missing)
                sys.exit(SKIPPED)
        else:
            sys.exit(__doc__)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
