#!/usr/bin/env python3
"""The application as a screen-reader user meets it: read through AT-SPI, driven by the keyboard
alone (xdotool), in demo mode on the phone profile, in English and in French.

On every screen of a doctor's visit (sign-in, exam list, board, viewer, report, settings) the
tree must hold no interactive element without a name and no focusable filler; the tab bar must be
a page tab list whose tabs AT-SPI can select (its action shows the tab's screen, one tab selected);
a toast must be a notification named by its text; and the visit itself, done by keys, must land
the focus where the user expects at each step: the first field, the list's first exam, the first
series, the viewer saying which image it shows, and back on the control that opened each screen.

    atspi-keyboard.py MIRELO_EXECUTABLE TMP_DIR TRANSLATIONS_DIR
Exit status 0 when all holds, 1 with the reasons otherwise.
"""
import json
import os
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

import pyatspi  # noqa: E402

APP, TMP, TRANSLATIONS = sys.argv[1], sys.argv[2], sys.argv[3]
WAIT = 8  # seconds, for any one thing to happen

INTERACTIVE = {
    "push button", "toggle button", "check box", "radio button", "combo box", "page tab", "text",
    "password text", "entry", "slider", "spin button", "list", "list item", "table cell", "menu item",
}

failures = []


def fail(message):
    failures.append(message)
    print("atspi_keyboard: FAIL: " + message, flush=True)


def catalogue(language):
    name = "LocalizedStrings_%s.ts" % ("fr_FR" if language == 1 else "en_US")
    root = ET.parse(os.path.join(TRANSLATIONS, name)).getroot()
    return {m.get("id"): (m.findtext("translation") or "") for m in root.iter("message")}


def start(language):
    profile = os.path.join(TMP, "profile-%d" % language)
    os.makedirs(profile, exist_ok=True)
    with open(os.path.join(profile, "AppSettings.json"), "w") as f:
        json.dump({"_bBookmarksOnly": False, "_bDemoMode": True, "_bSSLFirst": False,
                   "_iLanguageIndex": language, "_iNbImagesInCache": 2000,
                   "_sServerURL": "127.0.0.1"}, f)
    env = dict(os.environ, MIRELO_DATA_DIR=profile, QT_QPA_PLATFORM="xcb",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    log = open(os.path.join(TMP, "app-%d.log" % language), "w")
    return subprocess.Popen([APP, "--device", "480x800@160"], env=env, stdout=log,
                            stderr=subprocess.STDOUT)


def until(predicate, timeout=WAIT):
    """predicate() until it gives something true, or None after timeout seconds."""
    end = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except Exception:  # an object that went away while we read it
            value = None
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(0.1)


def application(pid):
    def look():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.get_process_id() == pid and a.childCount > 0:
                # States read live, as they are now, never from the client's cache.
                a.set_cache_mask(Atspi.Cache.NONE)
                return a
        return None
    return until(look, 20)


def role(n):
    """The role's name; empty for an object that went away meanwhile (a toast, a left screen)."""
    try:
        return n.getRoleName()
    except Exception:
        return ""


def name_of(n):
    try:
        return n.name or ""
    except Exception:
        return ""


def has_state(n, state):
    try:
        return n.getState().contains(state)
    except Exception:
        return False


def showing(node):
    """Every object shown under node (node included), depth first."""
    out = []

    def visit(n, depth):
        if n is None or depth > 60:
            return
        try:
            if depth > 0 and not n.getState().contains(pyatspi.STATE_SHOWING):
                return
            out.append(n)
            for i in range(n.childCount):
                visit(n.getChildAtIndex(i), depth + 1)
        except Exception:
            pass
    visit(node, 0)
    return out


def focused(app):
    """The object with the keyboard focus. A list's current row keeps its focused state while the
    focus is elsewhere: a row counts only under a focused list (which is then the answer)."""
    nodes = [n for n in showing(app) if has_state(n, pyatspi.STATE_FOCUSED)]
    for n in nodes:
        if role(n) in ("list item", "table cell"):
            continue
        return n
    for n in nodes:
        parent = n.parent
        if parent is not None and has_state(parent, pyatspi.STATE_FOCUSED):
            return n
    return None


def describe(n):
    return "%s %r" % (role(n), name_of(n)) if n is not None else "nothing"


def check_tree(app, screen):
    """No interactive element without a name, no focusable filler."""
    for n in showing(app):
        kind = role(n)
        if kind in INTERACTIVE and not name_of(n).strip():
            fail("%s: a %s has no name" % (screen, kind))
        if kind == "filler" and has_state(n, pyatspi.STATE_FOCUSABLE):
            fail("%s: a focusable element is a filler (%r)" % (screen, name_of(n)))


def current_row(exams):
    """What a reader says of the list's current row: the one focused or selected, else the first."""
    rows = [exams.getChildAtIndex(i) for i in range(min(exams.childCount, 50))]
    for state in (pyatspi.STATE_FOCUSED, pyatspi.STATE_SELECTED):
        for r in rows:
            if r is not None and r.getState().contains(state):
                return r.name
    return rows[0].name if rows and rows[0] is not None else None


def heading(app):
    names = [name_of(n) for n in showing(app) if role(n) == "heading"]
    return names[0] if names else None


class Keyboard:
    """Keys typed on the X server's keyboard (XTEST), into the application's window."""

    def __init__(self, pid, app):
        self.window = None

        # No window manager here: the X input focus is given to the window by hand, once the
        # window is mapped for good (Qt may map and replace one at start), until a control of
        # the application reports the focus.
        def focus_window():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                   capture_output=True, text=True, timeout=5).stdout.split()
            if not found:
                return None
            subprocess.run(["xdotool", "windowfocus", "--sync", found[-1]], capture_output=True, timeout=5)
            time.sleep(0.3)
            return found[-1] if focused(app) is not None else None
        self.window = until(focus_window, 15)

    def key(self, *keys):
        for k in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", k], timeout=5, check=True)
            time.sleep(0.15)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "30", text], timeout=10, check=True)
        time.sleep(0.15)


def expect_focus(app, what, test, timeout=WAIT):
    n = until(lambda: (lambda f: f if f is not None and test(f) else None)(focused(app)), timeout)
    if n is None:
        fail("%s: the focus is on %s" % (what, describe(focused(app))))
    return n


def tab_until(app, keyboard, test, what, limit=14):
    for _ in range(limit):
        f = focused(app)
        if f is not None and test(f):
            return f
        keyboard.key("Tab")
    fail("%s: Tab never reached it (focus on %s)" % (what, describe(focused(app))))
    return None


def check_empty_password(app, texts, where):
    """The empty password field (its caption showing, unmasked) is still a password field, and it
    reads empty: its caption is its name, not its text."""
    fields = [n for n in showing(app) if role(n) == "password text"]
    if len(fields) != 1:
        fail("%s: %d password fields (roles: %s)" % (where, len(fields),
             sorted({role(n) for n in showing(app) if "text" in role(n)})))
        return
    content = fields[0].queryText().getText(0, -1)
    if content != "" or name_of(fields[0]) != texts["A11Y_TXT_Password"]:
        fail("%s: the empty password field reads %r, named %r" % (where, content, name_of(fields[0])))


def open_by_row_action(app, keyboard, exams, texts, where, first):
    """A reader's own way into an exam: the press action of a row (here the second) opens it, and
    Back comes back to that row."""
    if exams.childCount < 2:
        fail("%s: the list holds %d rows" % (where, exams.childCount))
        return
    row = exams.getChildAtIndex(1)
    action = row.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    spoken = [action.getDescription(i) for i in range(action.nActions)]
    press = [i for i, nm in enumerate(names) if nm.lower() == "press"]
    if row.getRoleName() != "list item" or not press or "Toggle" in names or spoken != [texts["A11Y_OPEN_EXAM"]]:
        fail("%s: the row %r (%s) offers %s / %s" % (where, row.name, row.getRoleName(), names, spoken))
        return
    row_name = row.name
    action.doAction(press[0])
    expect_focus(app, where + ", the board opened by the row's action", lambda f: f.name.startswith(first))
    back = tab_until(app, keyboard, lambda f: f.name == texts["A11Y_BTN_BackBoard"], where + ", the board's back")
    if back is not None:
        keyboard.key("space")
        expect_focus(app, where + ", back on the row opened by its action",
                     lambda f: f.getRoleName() == "list" and current_row(f) == row_name)


def check_tab_list(app, language):
    lists = [n for n in showing(app) if role(n) == "page tab list"]
    if len(lists) != 1:
        fail("%d page tab lists instead of one" % len(lists))
        return
    tabs = [lists[0].getChildAtIndex(i) for i in range(lists[0].childCount)]
    if [t.getRoleName() for t in tabs] != ["page tab"] * 4:
        fail("the tab list holds %s" % [describe(t) for t in tabs])
        return
    seen = set()
    for order in (3, 1, 2, 0):
        action = tabs[order].queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        press = [i for i, nm in enumerate(names) if nm.lower() in ("press", "click", "select")]
        if not press or any(nm.lower() == "toggle" for nm in names):
            fail("tab %r offers the actions %s" % (tabs[order].name, names))
            continue
        action.doAction(press[0])
        selected = until(lambda: [t.getState().contains(pyatspi.STATE_SELECTED) for t in tabs] ==
                         [i == order for i in range(4)])
        if not selected:
            fail("after selecting %r the selected tabs are %s" % (
                tabs[order].name, [t.name for t in tabs if t.getState().contains(pyatspi.STATE_SELECTED)]))
        title = until(lambda: heading(app) not in seen and heading(app))
        if not title:
            fail("selecting %r through AT-SPI did not show its screen (heading %r)" % (tabs[order].name, heading(app)))
        seen.add(title)
        check_tree(app, "tab %s" % tabs[order].name)


def visit(language):
    texts = catalogue(language)
    series = texts["A11Y_THUMBNAIL_SERIES"]  # "Series %1"
    position = texts["A11Y_VIEWER_POSITION"]  # "Series %1 of %2, image %3 of %4"
    process = start(language)
    try:
        app = application(process.pid)
        if app is None:
            fail("language %d: the application never showed on the accessibility bus" % language)
            return
        keyboard = Keyboard(process.pid, app)
        if keyboard.window is None:
            fail("language %d: no window of the application took the focus" % language)
            return
        where = "language %d" % language
        # The first screen: the focus on its first field; Tab reaches the tab bar, one stop.
        expect_focus(app, where + ", start", lambda f: f.getRoleName() in ("text", "password text"))
        check_tree(app, where + ", Study sign-in")
        check_empty_password(app, texts, where)
        tab = tab_until(app, keyboard, lambda f: f.getRoleName() == "page tab", where + ", the tab bar")
        if tab is not None:
            keyboard.key("Right")
            expect_focus(app, where + ", Right in the tab bar",
                         lambda f: f.getRoleName() == "page tab" and f.getState().contains(pyatspi.STATE_SELECTED)
                         and f.name != tab.name)
            keyboard.key("Tab")
            expect_focus(app, where + ", Tab from the tab bar", lambda f: f.getRoleName() == "text")
        else:
            keyboard.key("ctrl+2")
        check_tree(app, where + ", Doctor sign-in")
        # The doctor signs in (demo mode: straight to the list).
        keyboard.type("doctor")
        keyboard.key("Tab")
        keyboard.type("secret")
        keyboard.key("Tab")
        expect_focus(app, where + ", the sign-in button", lambda f: f.getRoleName() == "push button")
        keyboard.key("Return")
        found = texts["A11Y_ExamList_COUNT"].split("%1")[0]
        exams = expect_focus(app, where + ", the exam list",
                             lambda f: f.getRoleName() == "list" and f.name.startswith(found))
        check_tree(app, where + ", exam list")
        row_name = current_row(exams)
        if row_name is None or row_name.count(",") < 3:
            fail("%s: the current row reads %r" % (where, row_name))
        keyboard.key("Return")
        first = series.replace("%1", "1")
        expect_focus(app, where + ", the board", lambda f: f.name.startswith(first))
        check_tree(app, where + ", board")
        keyboard.key("space")
        start_of = position.split("%1")[0] + "1"
        viewer = expect_focus(app, where + ", the viewer", lambda f: f.name.startswith(start_of))
        if viewer is not None:
            image = position.split("%3")[0].split("%2")[1]  # " of N, image " between the numbers
            keyboard.key("Right")
            expect_focus(app, where + ", the next image", lambda f: (image + "2 ") in f.name)
        check_tree(app, where + ", viewer")
        # Before the first series: a toast, which readers meet as a notification.
        keyboard.key("Prior")
        note = until(lambda: [n for n in showing(app) if role(n) in ("notification", "alert")
                              and name_of(n) == texts["INFO_FIRST_SERIE"]])
        if not note:
            fail("%s: the toast %r is no notification" % (where, texts["INFO_FIRST_SERIE"]))
        keyboard.key("Escape")
        expect_focus(app, where + ", back on the board", lambda f: f.name.startswith(first))
        report = tab_until(app, keyboard, lambda f: f.name == texts["A11Y_BTN_Report"], where + ", the report button")
        if report is not None:
            keyboard.key("Return")
            expect_focus(app, where + ", the report", lambda f: f.name != texts["A11Y_BTN_Report"])
            check_tree(app, where + ", report")
            keyboard.key("Escape")
            expect_focus(app, where + ", back from the report", lambda f: f.name == texts["A11Y_BTN_Report"])
        back = tab_until(app, keyboard, lambda f: f.name == texts["A11Y_BTN_BackBoard"], where + ", the board's back")
        if back is not None:
            keyboard.key("space")
            exams = expect_focus(app, where + ", back on the list",
                                 lambda f: f.getRoleName() == "list" and current_row(f) == row_name)
        if exams is not None and back is not None:
            open_by_row_action(app, keyboard, exams, texts, where, first)
        # Back to the sign-in screen, and the tab bar through AT-SPI.
        for _ in range(8):
            if focused(app) is not None and focused(app).name == texts["BUTTON_BACK"]:
                break
            keyboard.key("shift+Tab")
        keyboard.key("space")
        expect_focus(app, where + ", back on the sign-in", lambda f: f.getRoleName() == "push button")
        check_tab_list(app, language)
    finally:
        process.kill()
        process.wait(10)


started = time.monotonic()
for lang in (0, 1):
    visit(lang)
print("atspi_keyboard: %s in %.1f s" % ("FAIL (%d)" % len(failures) if failures else "pass",
                                         time.monotonic() - started), flush=True)
sys.exit(1 if failures else 0)
