#!/usr/bin/env python3
"""Runs the setup program of a Windows program variant under Wine, in a Wine prefix of its own
made for this check, the way a user would: a silent per-user install, the installed program,
a reinstall, a silent uninstall, and an install into a folder whose name holds Chinese
characters and a space.

Usage: check_setup.py DISPLAY_FILE SETUP STAGE STORES_ADDRESS [CA_FILE]

SETUP is the setup program, STAGE the folder it was made of (the files it must install), and
STORES_ADDRESS the store document of the variant's origin, which cannot be reached: the
installed program must end with status 1 and one log line. DISPLAY_FILE names the run's X
display. With CA_FILE, the setup program is a signed one: the installed program and the
uninstaller that the setup program wrote must carry signatures that verify against that CA.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from check_failed_start import WINE_CLIENT_ERROR, failures_of  # noqa: E402

APP_ID = "dorrin"
UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + APP_ID
EXPECTED_VALUES = ("DisplayName", "DisplayVersion", "Publisher", "DisplayIcon", "InstallLocation",
                   "UninstallString", "QuietUninstallString", "EstimatedSize")
CHINESE_FOLDER = "C:\\监视 程序\\dorrin"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


class Prefix:
    def __init__(self, root, display):
        self.root = root
        self.env = dict(os.environ, WINEPREFIX=root, WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display)
        self.env.pop("WINEPATH", None)

    def wine(self, *args, timeout=180):
        run = subprocess.run(["wine", *args], env=self.env, capture_output=True, timeout=timeout)
        self.settle()
        return run

    def settle(self):
        # An uninstaller copies itself away and returns at once; the registry reaches user.reg
        # when the prefix's server ends. Waiting for the server covers both.
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=180)

    def unix(self, windows_path):
        drive, rest = windows_path[0].lower(), windows_path[3:]
        return os.path.join(self.root, "drive_%s" % drive, *rest.split("\\"))

    def user_dir(self):
        users = [d for d in glob.glob(os.path.join(self.root, "drive_c", "users", "*"))
                 if os.path.basename(d) != "Public"]
        return users[0]

    def default_folder(self):
        return os.path.join(self.user_dir(), "AppData", "Local", "Programs", "dorrin")

    def shortcut(self):
        return os.path.join(self.user_dir(), "AppData", "Roaming", "Microsoft", "Windows",
                            "Start Menu", "Programs", "dorrin.lnk")

    def uninstall_values(self):
        """The uninstall entry's values as user.reg holds them, or None without the key."""
        with open(os.path.join(self.root, "user.reg"), encoding="utf-8",
                  errors="replace") as f:
            text = f.read()
        header = "[" + UNINSTALL_KEY.replace("\\", "\\\\") + "]"
        at = text.find(header)
        if at < 0:
            return None
        values = {}
        for line in text[at:].splitlines()[1:]:
            if line.startswith("["):
                break
            match = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
            if not match:
                continue
            name, raw = unescape(match.group(1)), match.group(2)
            if raw.startswith('"'):
                values[name] = unescape(raw[1:-1])
            elif raw.startswith("dword:"):
                values[name] = int(raw[6:], 16)
        return values


def unescape(text):
    """Wine's registry-file escapes: \\\\, \\", \\n and \\x followed by up to four hex digits."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != "\\" or i + 1 == len(text):
            out.append(c)
            i += 1
            continue
        n = text[i + 1]
        if n == "x":
            digits = re.match(r"[0-9a-fA-F]{1,4}", text[i + 2:]).group(0)
            out.append(chr(int(digits, 16)))
            i += 2 + len(digits)
        else:
            out.append({"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(n, n))
            i += 2
    return "".join(out)


def files_under(folder):
    found = set()
    for parent, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(parent, name), folder).replace(os.sep, "/"))
    return found


def windows_path(prefix, unix_path):
    rel = os.path.relpath(unix_path, os.path.join(prefix.root, "drive_c"))
    return "C:\\" + rel.replace("/", "\\")


def check_installed(prefix, folder, staged, program_name, what):
    before = len(failures)
    if not check(os.path.isdir(folder), "%s: no folder %s" % (what, folder)):
        return False
    found = files_under(folder)
    expected = staged | {"uninstall.exe"}
    check(found == expected, "%s: installed files differ: missing %s, extra %s" %
          (what, sorted(expected - found), sorted(found - expected)))
    location = windows_path(prefix, folder)
    link = prefix.shortcut()
    if check(os.path.isfile(link), "%s: no Start-menu shortcut %s" % (what, link)):
        data = open(link, "rb").read()
        # The target and the icon location name the installed program (the link's strings are
        # UTF-16, its local base path the ANSI code page's).
        target = (location + "\\" + program_name).lower()
        check(target.encode("utf-16-le") in data.lower() or
              target.encode("ascii", "replace") in data.lower(),
              "%s: the shortcut does not point at %s" % (what, target))
    values = prefix.uninstall_values()
    if not check(values is not None, "%s: no uninstall entry HKCU\\%s" % (what, UNINSTALL_KEY)):
        return False
    missing = [v for v in EXPECTED_VALUES if v not in values]
    check(not missing, "%s: uninstall entry lacks %s" % (what, missing))
    check(values.get("DisplayName") == "dorrin", "%s: DisplayName %r" %
          (what, values.get("DisplayName")))
    check(re.fullmatch(r"\d+\.\d+", str(values.get("DisplayVersion", ""))),
          "%s: DisplayVersion %r" % (what, values.get("DisplayVersion")))
    check(values.get("Publisher"), "%s: no Publisher" % what)
    check(values.get("InstallLocation", "").lower() == location.lower(),
          "%s: InstallLocation %r, installed at %r" % (what, values.get("InstallLocation"),
                                                       location))
    check(str(values.get("DisplayIcon", "")).lower().startswith(target),
          "%s: DisplayIcon %r" % (what, values.get("DisplayIcon")))
    uninstaller = '"%s\\uninstall.exe"' % location
    check(str(values.get("UninstallString", "")).lower() == uninstaller.lower(),
          "%s: UninstallString %r" % (what, values.get("UninstallString")))
    check(str(values.get("QuietUninstallString", "")).lower() == (uninstaller + " /S").lower(),
          "%s: QuietUninstallString %r" % (what, values.get("QuietUninstallString")))
    size = sum(os.path.getsize(os.path.join(folder, f)) for f in staged) / 1024
    estimated = values.get("EstimatedSize", 0)
    check(isinstance(estimated, int) and size <= estimated <= size + len(staged) + 1,
          "%s: EstimatedSize %r KiB for %d KiB of files" % (what, estimated, size))
    return len(failures) == before


def check_removed(prefix, folder, what, left=()):
    found = files_under(folder) if os.path.isdir(folder) else set()
    check(found == set(left), "%s: left behind %s" % (what, sorted(found)))
    if not left:
        check(not os.path.exists(folder), "%s: folder %s still there" % (what, folder))
    check(not os.path.exists(prefix.shortcut()), "%s: the shortcut is still there" % what)
    check(prefix.uninstall_values() is None, "%s: the uninstall entry is still there" % what)


def check_signed(path, ca_file, what):
    run = subprocess.run(["osslsigncode", "verify", "-CAfile", ca_file, "-in", path],
                         capture_output=True, text=True)
    check(run.returncode == 0, "%s: %s does not verify:\n%s" % (what, path, run.stdout[-1500:]))


def uninstall(prefix, folder, what):
    run = prefix.wine(windows_path(prefix, folder) + "\\uninstall.exe", "/S")
    check(run.returncode == 0, "%s: uninstall status %d" % (what, run.returncode))


def main():
    display_file, setup, stage, address = sys.argv[1:5]
    ca_file = sys.argv[5] if len(sys.argv) > 5 else None
    staged = files_under(stage)
    programs = [f for f in staged if f.endswith(".exe")]
    if not check(len(programs) == 1, "the stage should hold one program: %r" % programs):
        return
    program_name = programs[0]
    display = open(display_file).read().strip()
    root = tempfile.mkdtemp(prefix="dorrin-setup-prefix-")
    prefix = Prefix(root, display)
    try:
        run = prefix.wine("wineboot", "-i", timeout=300)
        if not check(run.returncode == 0, "wineboot failed: %r" % run.stderr[-500:]):
            return

        # A silent install into the default folder, without an administrator prompt.
        run = prefix.wine(setup, "/S")
        check(run.returncode == 0, "install: status %d" % run.returncode)
        folder = prefix.default_folder()
        check_installed(prefix, folder, staged, program_name, "install")
        if ca_file:
            for name in (program_name, "uninstall.exe"):
                check_signed(os.path.join(folder, name), ca_file, "install")

        # The installed program, started from the Start menu's target, against a closed origin.
        program = windows_path(prefix, os.path.join(folder, program_name))
        for failure in failures_of(["wine", program], address, prefix.env, 120, r"\r?\n",
                                   WINE_CLIENT_ERROR):
            failures.append("installed program: " + failure)
        prefix.settle()

        # Installing again over the earlier install gives the same install.
        run = prefix.wine(setup, "/S")
        check(run.returncode == 0, "reinstall: status %d" % run.returncode)
        check_installed(prefix, folder, staged, program_name, "reinstall")

        uninstall(prefix, folder, "uninstall")
        check_removed(prefix, folder, "uninstall")

        # /D= names the folder; the name may hold Chinese characters and a space. A file the
        # user put into the folder is not the installer's and stays, with its folder.
        # NSIS takes /D= unquoted, as the command line's end. Wine would quote an argument
        # that holds a space, so the folder goes as words that Wine joins with spaces.
        run = prefix.wine(setup, "/S", *("/D=" + CHINESE_FOLDER).split(" "))
        check(run.returncode == 0, "install into %s: status %d" % (CHINESE_FOLDER,
                                                                   run.returncode))
        chinese = prefix.unix(CHINESE_FOLDER)
        if not check_installed(prefix, chinese, staged, program_name,
                               "install into " + CHINESE_FOLDER):
            return
        check(not os.path.exists(folder), "install into %s: the default folder exists" %
              CHINESE_FOLDER)
        with open(os.path.join(chinese, "笔记.txt"), "w", encoding="utf-8") as f:
            f.write("the user's own file")
        uninstall(prefix, chinese, "uninstall from " + CHINESE_FOLDER)
        check_removed(prefix, chinese, "uninstall from " + CHINESE_FOLDER, left=("笔记.txt",))
    finally:
        subprocess.run(["wineserver", "-k"], env=prefix.env)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)
