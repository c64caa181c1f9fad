#!/usr/bin/env python3
"""From start to a match with the keyboard alone, heard as a Linux screen reader hears it.

Usage: check_keyboard_reader.py PROBE

Run inside tests/tools/accessibility-session (a virtual X display and an AT-SPI bus of a D-Bus
session of its own). Starts PROBE (tests/tools/gui_keyboard_probe.cpp: the program against the
local test service, with a stand-in browser opener), then, through AT-SPI alone (pyatspi, the
library Orca is built on): sends keys as a keyboard does, and reads what gets the focus, the
names and descriptions, and the events the program raises. It tabs to each drop-down and hears
what it asks for, chooses a store and a model by arrow keys (and hears each option while moving
through an open list), presses Add with Space and reads the watch in the list label, chooses a
quantity and presses Start, then sees the browser started with the built link and hears the
match.
"""

import subprocess
import sys
import threading
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

KEYSYMS = {"Tab": 0xFF09, "Down": 0xFF54, "Up": 0xFF52, "F4": 0xFFC1, "Escape": 0xFF1B,
           "space": 0x20, "Return": 0xFF0D}
STORE = "R388-北京 三里屯"
MODEL = "iphone12mini 64gb 黑色-MG7Y3CH/A"
WATCH = "北京 三里屯 iphone12mini 64gb 黑色"
MATCH = "已匹配到: " + WATCH + ", 暂停监听"
# Generous: every wait ends as soon as what it waits for is there.
TIMEOUT = 30.0


class Failure(Exception):
    pass


class Probe:
    """The program, its lines of standard output gathered on a thread of their own."""

    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            with self.lock:
                self.lines.append(raw.decode("utf-8").rstrip("\n"))

    def line(self, prefix):
        with self.lock:
            for line in self.lines:
                if line.startswith(prefix):
                    return line[len(prefix):]
        return None

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()  # the probe presses Exit
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


class Reader:
    """What a screen reader is told: focus changes, name and value changes, announcements. A
    program's bridge sends only the events that some listener asked for; these are those a
    screen reader asks for."""

    def __init__(self, pid):
        self.pid = pid
        self.events = []
        pyatspi.Registry.registerEventListener(
            self._heard, "object:state-changed:focused", "object:property-change:accessible-name",
            "object:property-change:accessible-value", "object:value-changed",
            "object:selection-changed", "object:announcement")

    def _heard(self, event):
        try:
            source = event.source
            if source is None or source.get_process_id() != self.pid:
                return
            self.events.append((event.type, event.detail1, source.getRole(), source.name,
                                source.description, event.any_data))
        except Exception:  # an object gone by the time it is read
            pass

    def pump(self, until, what):
        context = GLib.MainContext.default()
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            while context.iteration(False):
                pass
            found = until()
            if found:
                return found
            time.sleep(0.02)
        raise Failure("never came: " + what)

    def focused(self):
        """The last object that took the focus: (role, name, description)."""
        for kind, detail, role, name, description, _ in reversed(self.events):
            if kind == "object:state-changed:focused" and detail == 1:
                return role, name, description
        return None

    def clear(self):
        self.events.clear()


def key(name):
    pyatspi.Registry.generateKeyboardEvent(KEYSYMS[name], None, pyatspi.KEY_SYM)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def main():
    probe = Probe(sys.argv[1])
    try:
        run(probe)
    except Failure as failure:
        print("FAIL:", failure)
        status = probe.stop()
        print("probe output:", probe.lines, "status", status)
        return 1
    status = probe.stop()
    if status != 0:
        print("FAIL: the program ended with status", status)
        return 1
    print("ok: start to a match by keyboard, read through AT-SPI")
    return 0


def run(probe):
    reader = Reader(probe.process.pid)
    origin = reader.pump(lambda: probe.line("origin "), "the window")
    app = reader.pump(lambda: application(probe.process.pid), "the program on the AT-SPI bus")
    window = reader.pump(lambda: next((w for w in app if w is not None and w.childCount), None),
                         "the window's tree")

    # Keys go to the active window only; one sent before would be lost.
    reader.pump(lambda: window.getState().contains(pyatspi.STATE_ACTIVE), "the window active")

    def label_named(text):
        return next((n for n in walk(window)
                     if n.getRole() == pyatspi.ROLE_LABEL and n.name == text), None)

    def tab_to(role, expect_name=None, expect_description=None):
        reader.clear()
        key("Tab")
        got = reader.pump(reader.focused, "a focus after Tab")
        if got[0] != role or (expect_name is not None and got[1] != expect_name) or (
                expect_description is not None and got[2] != expect_description):
            raise Failure("after Tab, focused %r, expected role %r name %r description %r"
                          % (got, role, expect_name, expect_description))
        return got

    def choose_by(keys, expected):
        reader.clear()
        for k in keys:
            key(k)
        focused = [n for n in walk(window) if n.getState().contains(pyatspi.STATE_FOCUSED)]
        reader.pump(lambda: any(e[0] == "object:property-change:accessible-name" and
                                e[3] == expected for e in reader.events),
                    "the name %r told" % expected)
        combo = next((n for n in walk(window) if n.getRole() == pyatspi.ROLE_COMBO_BOX and
                      n.name == expected), None)
        if combo is None:
            raise Failure("no combo box named %r (focused: %r)" % (expected, focused))
        return combo

    # Each drop-down says what it asks for as the focus reaches it; nothing was chosen yet.
    tab_to(pyatspi.ROLE_COMBO_BOX, None, "门店")
    store = choose_by(["Down"], STORE)
    if store.description != "门店":
        raise Failure("the store drop-down's description is %r" % store.description)
    tab_to(pyatspi.ROLE_COMBO_BOX, None, "型号")
    choose_by(["Down"], MODEL)

    # In the open list each option is read as the arrows reach it; Escape chooses nothing.
    reader.clear()
    key("F4")
    key("Down")
    key("Down")
    options = reader.pump(
        lambda: (lambda heard: heard if len(heard) >= 2 else None)(
            [e[3] for e in reader.events if e[0] == "object:state-changed:focused" and e[1] == 1
             and e[2] == pyatspi.ROLE_LIST_ITEM]),
        "the options of the open list read")
    model_box = next(n for n in walk(window) if n.getRole() == pyatspi.ROLE_COMBO_BOX and
                     n.description == "型号")
    expected_options = ["iphone12mini 64gb 白色-MG803CH/A", "iphone12mini 64gb 蓝色-MG823CH/A"]
    if options[-2:] != expected_options:
        raise Failure("the open list read %r, expected %r" % (options, expected_options))
    key("Escape")
    reader.pump(lambda: (lambda f: f if f and f[0] == pyatspi.ROLE_COMBO_BOX else None)(
        reader.focused()), "the focus back on the drop-down")
    if model_box.name != MODEL:
        raise Failure("Escape chose %r" % model_box.name)

    # Add, by Space: the watch shows in the list label.
    tab_to(pyatspi.ROLE_PUSH_BUTTON, "添加")
    key("space")
    reader.pump(lambda: label_named(WATCH), "the watch in the list label")

    tab_to(pyatspi.ROLE_PUSH_BUTTON, "清空")
    tab_to(pyatspi.ROLE_COMBO_BOX, None, "预约台数")
    choose_by(["Down", "Down"], "2")

    # Start, by Space: the browser starts with the link built, and the match is told.
    tab_to(pyatspi.ROLE_PUSH_BUTTON, "开始")
    reader.clear()
    key("space")
    link = (origin + "/CN/zh_CN/reserve/H?quantity=2&anchor-store=R388&store=R388"
            "&partNumber=MG7Y3CH/A&plan=unlocked")
    opened = reader.pump(lambda: probe.line("opened\t"), "the browser start")
    if opened.split("\t")[-1] != link:
        raise Failure("the browser was started with %r, expected the link %r" % (opened, link))
    reader.pump(lambda: any(
        (e[0] == "object:property-change:accessible-name" and e[3] == MATCH) or
        (e[0] == "object:announcement" and e[5] == MATCH) for e in reader.events),
        "the match told")
    reader.pump(lambda: label_named("暂停"), "the state paused")


if __name__ == "__main__":
    sys.exit(main())
