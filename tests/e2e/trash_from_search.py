"""Drives the real program through its window, as a user would.

Run by trash-from-search inside its own X server and session bus:
    trash_from_search.py SELVANE HOME ARTIFACTS_DIR

Keys and clicks go through xdotool (the X server's test extension, as a user's
would); what the window shows is read through its accessibility tree (AT-SPI),
which names widgets by role and text rather than by position, so the test does
not depend on where the window's parts sit. Every wait polls until what it
waits for happens, against one deadline far above what it takes on a busy
machine, so that only a hang fails it. On failure it prints what it saw: the
window's tree, the Trash and the program's output, and keeps a screenshot.
"""

import json
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

BINARY, HOME, ARTIFACTS = sys.argv[1:4]
TARGET = "quarterly report.pdf"
QUERY = "pdfs from last week"
TRASH = os.path.join(HOME, ".local/share/Trash")
SETTINGS = os.path.join(HOME, ".config/selvane/defaults.json")
LOG = os.path.join(HOME, "selvane.log")
WINDOW = "root"  # the main window's X id once it is shown
DEADLINE = 60.0  # seconds: how long any wait here lets a step take


class Failure(Exception):
    pass


def log(message):
    print("e2e: " + message, flush=True)


def wait_for(what, probe, timeout=DEADLINE, interval=0.1):
    """The first true result of probe() within timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            result = probe()
        except Exception:  # the tree changes under us while we read it
            result = None
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, capture_output=True, timeout=DEADLINE)


# --- the accessibility tree -------------------------------------------------

def states(node):
    return {s.value_nick for s in node.get_state_set().get_states()}


def walk(node, depth=0, limit=40):
    """Every node on screen below node (depth first), node itself first. A
    hidden widget's subtree is left out as a whole: the cells of a hidden
    item view may still call themselves showing."""
    yield node
    if depth >= limit:
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None and "showing" in states(child):
            yield from walk(child, depth + 1, limit)


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "Selvane":
            return app
    return None


def main_frame():
    app = application()
    if app is None:
        return None
    for i in range(app.get_child_count()):
        w = app.get_child_at_index(i)
        if w is not None and w.get_name() == "Selvane" and "showing" in states(w):
            return w
    return None


def showing(nodes):
    return [n for n in nodes if "showing" in states(n)]


def search_field():
    frame = main_frame()
    for n in walk(frame):
        if n.get_role_name() in ("text", "entry") and {"editable", "showing"} <= states(n):
            return n
    return None


def result_items(name):
    """Showing list items, table cells or icons whose first line is name."""
    frame = main_frame()
    if frame is None:
        return []
    found = []
    for n in walk(frame):
        if n.get_role_name() in ("list item", "table cell", "icon") and "showing" in states(n):
            if (n.get_name() or "").split("\n")[0] == name:
                found.append(n)
    return found


def dialog_with(text):
    app = application()
    if app is None:
        return None
    for i in range(app.get_child_count()):
        w = app.get_child_at_index(i)
        if w is None or "showing" not in states(w):
            continue
        for n in walk(w):
            if text in (n.get_name() or ""):
                return w
    return None


def describe_tree():
    app = application()
    if app is None:
        return "  (no accessible application named Selvane)"
    lines = []

    def visit(node, depth):
        try:
            lines.append("  " * depth + "%s %r %s" % (node.get_role_name(), node.get_name(),
                                                      sorted(states(node) & {"focused", "selected", "showing"})))
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None and "showing" in states(child):
                    visit(child, depth + 1)
        except Exception as e:
            lines.append("  " * depth + "(unreadable: %s)" % e)

    visit(app, 1)
    return "\n".join(lines)


def focused_node():
    frame = main_frame()
    for n in walk(frame):
        if "focused" in states(n):
            return n
    return None


def same(a, b):
    """Whether two proxies stand for the same accessible object."""
    if a is None or b is None:
        return False
    box_a, box_b = a.get_extents(Atspi.CoordType.SCREEN), b.get_extents(Atspi.CoordType.SCREEN)
    return (a.get_role_name(), a.get_name(), box_a.x, box_a.y, box_a.width, box_a.height) == \
        (b.get_role_name(), b.get_name(), box_b.x, box_b.y, box_b.width, box_b.height)


def centre(node):
    box = node.get_extents(Atspi.CoordType.SCREEN)
    return box.x + box.width // 2, box.y + box.height // 2


# --- the program --------------------------------------------------------------

def write_settings(**values):
    """Sets string settings in the settings file, keeping the others; the
    program follows a rewrite of the file while it runs."""
    os.makedirs(os.path.dirname(SETTINGS), exist_ok=True)
    data = {"format": 1, "values": {}}
    try:
        with open(SETTINGS) as f:
            data = json.load(f)
    except (OSError, ValueError):
        pass
    for key, value in values.items():
        data.setdefault("values", {})[key] = {"t": "string", "v": value}
    with open(SETTINGS + ".tmp", "w") as f:
        json.dump(data, f)
    os.replace(SETTINGS + ".tmp", SETTINGS)


def enable_text_index():
    """Turns the text index on (a yes-or-no setting), so that pictures' words
    are recognised and searchable."""
    with open(SETTINGS) as f:
        data = json.load(f)
    data.setdefault("values", {})["textIndex.enabled"] = {"t": "bool", "v": True}
    with open(SETTINGS + ".tmp", "w") as f:
        json.dump(data, f)
    os.replace(SETTINGS + ".tmp", SETTINGS)


def write_style(style):
    write_settings(**{"appearance.visualStyle": style})


def start():
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    out = open(LOG, "ab")
    proc = subprocess.Popen([BINARY], env=env, stdout=out, stderr=subprocess.STDOUT)
    frame = wait_for("the main window", main_frame)
    log("the window appeared: %r" % frame.get_name())
    wid = wait_for("the main window's X window",
                   lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Selvane$"],
                                          capture_output=True, text=True).stdout.split())
    # No window manager runs here: give the window the keyboard directly.
    xdotool("windowfocus", "--sync", wid[0])
    global WINDOW
    WINDOW = wid[0]
    return proc


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    # The next start must find the accessibility tree without this one.
    wait_for("the program to leave the accessibility tree", lambda: application() is None)


def screenshot(name):
    path = os.path.join(ARTIFACTS, name)
    subprocess.run(["import", "-window", WINDOW, path], check=True, capture_output=True, timeout=DEADLINE)
    log("screenshot: " + path)


def named_showing(name):
    frame = main_frame()
    if frame is None:
        return []
    return [n for n in walk(frame) if n.get_name() == name and "showing" in states(n)]


def field_text():
    field = search_field()
    text = field.get_text_iface() if field is not None else None
    return text.get_text(0, -1) if text is not None else None


def select_first_row():
    """Clicks the list's first row, so the inspector shows a file."""
    def first_cell():
        for n in walk(main_frame()):
            if n.get_role_name() == "table cell" and (n.get_name() or "").strip():
                return n
        return None
    cell = wait_for("the list's first row", first_cell)
    x, y = centre(cell)
    xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
    time.sleep(0.6)


def set_width(width, height=760):
    xdotool("windowsize", "--sync", WINDOW, str(width), str(height))
    time.sleep(0.6)


def screenshots(proc):
    """Home, a grid page and a list page with the inspector, in both visual
    styles and both appearances, at 900 px and wide. Styles and appearances
    are switched while the program runs (by the settings file, as another
    process may), so what they show is the live switch."""
    del proc
    for style in ("playful", "minimal"):
        for appearance in ("light", "dark"):
            write_settings(**{"appearance.visualStyle": style, "appearance.theme": appearance})
            time.sleep(1.0)
            tag = "%s-%s" % (style, appearance)
            xdotool("key", "ctrl+0")
            for width in (900, 1400):
                set_width(width)
                screenshot("home-%s-%d.png" % (tag, width))
            xdotool("key", "ctrl+alt+1")  # the images page
            xdotool("key", "ctrl+1")      # as a grid
            for width in (900, 1400):
                set_width(width)
                screenshot("grid-%s-%d.png" % (tag, width))
            xdotool("key", "ctrl+alt+4")  # the documents page
            xdotool("key", "ctrl+2")      # as a list
            xdotool("key", "ctrl+alt+i")  # with the inspector
            set_width(900)
            select_first_row()            # the first file, in the inspector
            screenshot("list-inspector-%s-900.png" % tag)
            set_width(1400)
            screenshot("list-inspector-%s-1400.png" % tag)
            xdotool("key", "ctrl+alt+i")
            # A search the library has nothing for but the text of a picture
            # has: the found-in-text strip over "nothing found".
            xdotool("key", "ctrl+f")
            xdotool("type", "--delay", "20", "videos quokka")
            time.sleep(2.0)
            for width in (900, 1400):
                set_width(width)
                screenshot("search-text-%s-%d.png" % (tag, width))
            xdotool("key", "Escape")
            xdotool("key", "Escape")
            # The settings window's panes (check boxes on Folders).
            xdotool("key", "ctrl+comma")
            time.sleep(1.0)
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Settings"],
                                 capture_output=True, text=True).stdout.split()
            if ids:
                main = WINDOW
                globals()["WINDOW"] = ids[-1]
                xdotool("windowfocus", "--sync", ids[-1])
                screenshot("settings-%s.png" % tag)
                xdotool("key", "ctrl+Next")
                time.sleep(0.5)
                screenshot("settings-folders-%s.png" % tag)
                xdotool("key", "Escape")
                globals()["WINDOW"] = main
                xdotool("windowfocus", "--sync", main)
                time.sleep(0.5)
    write_settings(**{"appearance.theme": "system"})


def home_drawn():
    # Home is drawn once the library has filled its recent files.
    wait_for("Home's recent files", lambda: named_showing("holiday.png"))
    time.sleep(0.5)  # let the last paint reach the screen


def home_screenshot(style):
    write_style(style)
    proc = start()
    try:
        home_drawn()
        screenshot("home-%s.png" % style)
    finally:
        stop(proc)


def trash_from_search():
    global WINDOW
    write_style("playful")
    if os.environ.get("SELVANE_E2E_SCREENSHOTS") == "1":
        enable_text_index()
    proc = start()
    try:
        home_drawn()
        screenshot("home-playful.png")
        source = os.path.join(HOME, "Documents", TARGET)
        # The search field, by its role; focused unless something took the focus.
        field = wait_for("the search field", search_field)
        if "focused" not in states(field):
            x, y = centre(field)
            xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
            wait_for("the search field to take the focus", lambda: "focused" in states(search_field()))
        xdotool("type", "--delay", "30", QUERY)
        log("typed %r" % QUERY)

        # The search page lists the PDF, and only PDFs (Home lists every
        # recent file, the PDF among them).
        def only_pdfs():
            for item in result_items(TARGET):
                view = item.get_parent()
                names = [(n.get_name() or "").split("\n")[0] for n in walk(view) if not same(n, view)]
                names = [n for n in names if n]
                if TARGET in names and all(n.lower().endswith(".pdf") for n in names):
                    return view, names
            return None

        view, shown = wait_for("the search page to list %r and only PDFs" % TARGET, only_pdfs)
        log("the results show %r" % shown)

        # Into the results with a click on the file: tabbing would pass
        # through other parts of the window on the way (the sidebar among
        # them), and Qt's item views do not take the focus through their
        # accessibility interface. The view is looked up afresh each time: a
        # page may still replace its view.
        def focus_results():
            found = only_pdfs()
            if not found:
                return None
            v = found[0]
            node = focused_node()
            if node is not None and (same(node, v) or same(node.get_parent(), v)):
                return v
            x, y = centre(result_items(TARGET)[0])
            xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
            return None

        view = wait_for("the results to take the focus", focus_results, interval=0.5)

        # From here on the keyboard alone: the arrow keys move the selection
        # (End and Home to the ends, Shift to extend), one file at a time.
        def selected_names():
            v = only_pdfs()
            if not v:
                return []
            return [(n.get_name() or "").split("\n")[0] for n in walk(v[0])
                    if "selected" in states(n) and not same(n, v[0])]

        xdotool("key", "End")
        wait_for("End to select the last result alone",
                 lambda: selected_names() == [shown[-1]] or (len(shown) == 1 and selected_names() == [TARGET]))
        xdotool("key", "Home")
        wait_for("Home to select the first result alone", lambda: selected_names() == [shown[0]])
        if len(shown) > 1:
            xdotool("key", "shift+Right")
            wait_for("Shift+Right to select two results", lambda: len(selected_names()) == 2)
            xdotool("key", "Left")
            wait_for("Left to select one result again", lambda: len(selected_names()) == 1)
        # One key at a time: each press is seen to move the selection before
        # the next, so that none goes past the file.
        for _ in range(len(shown)):
            before = selected_names()
            if before == [TARGET]:
                break
            xdotool("key", "Right")
            wait_for("Right to move the selection on from %r" % before,
                     lambda: len(selected_names()) == 1 and selected_names() != before)
        wait_for("%r to be selected alone" % TARGET, lambda: selected_names() == [TARGET])
        log("selected %r with the arrow keys" % TARGET)

        # Delete asks; Return on the question is Cancel, its default button.
        xdotool("key", "Delete")
        dialog = wait_for("the move-to-Trash confirmation", lambda: dialog_with("to the Trash?"))
        log("confirmation: %r" % dialog.get_name())
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Move to Trash$"],
                             capture_output=True, text=True).stdout.split()
        if ids:
            xdotool("windowfocus", "--sync", ids[0])
        xdotool("key", "Return")
        wait_for("Return to cancel the confirmation", lambda: dialog_with("to the Trash?") is None)
        time.sleep(0.5)
        if not os.path.exists(source):
            raise Failure("Return on the confirmation moved %s" % TARGET)
        log("Return cancelled the confirmation")

        # Asked again, the "Move to Trash" button moves it.
        xdotool("windowfocus", "--sync", WINDOW)
        xdotool("key", "Delete")
        dialog = wait_for("the move-to-Trash confirmation again", lambda: dialog_with("to the Trash?"))
        move = wait_for("its Move to Trash button", lambda: [
            n for n in walk(dialog) if n.get_name() == "Move to Trash" and n.get_role_name() == "push button"
            and "showing" in states(n)])
        x, y = centre(move[0])
        xdotool("mousemove", "--sync", str(x), str(y), "click", "1")

        trashed = os.path.join(TRASH, "files", TARGET)
        info = os.path.join(TRASH, "info", TARGET + ".trashinfo")
        wait_for("%s in the Trash" % TARGET, lambda: os.path.exists(trashed) and os.path.exists(info))
        if os.path.exists(source):
            raise Failure("%s is still in Documents" % TARGET)
        with open(info) as f:
            text = f.read()
        if "Path=" not in text or "DeletionDate=" not in text:
            raise Failure("the .trashinfo lacks its fields:\n" + text)
        log("in the Trash with its .trashinfo")
        wait_for("%r to leave the page" % TARGET, lambda: not result_items(TARGET))
        log("gone from the page")

        # Ctrl+F gives the search field the keys; Escape clears it, and once
        # empty hands the keys back to the page. (No window manager hands the
        # keyboard back to the window when the confirmation closes.)
        xdotool("windowfocus", "--sync", WINDOW)
        xdotool("key", "ctrl+f")
        wait_for("Ctrl+F to focus the search field", lambda: "focused" in states(search_field()))
        xdotool("key", "Escape")
        wait_for("Escape to clear the search field", lambda: field_text() == "")
        xdotool("key", "Escape")
        wait_for("a second Escape to leave the search field",
                 lambda: "focused" not in states(search_field()))
        log("Escape cleared the search field and left it")
        # The sweep of styles, appearances and widths is for looking at the
        # window, not part of the check: it takes a minute, so only on demand.
        if os.environ.get("SELVANE_E2E_SCREENSHOTS") == "1":
            screenshots(proc)
    finally:
        if sys.exc_info()[0] is not None:
            print("e2e: the window's tree when it failed:\n" + describe_tree(), flush=True)
            try:
                WINDOW = "root"  # with any dialog that is open
                screenshot("failure.png")
            except Exception as e:
                log("no screenshot: %s" % e)
        stop(proc)


def main():
    os.makedirs(ARTIFACTS, exist_ok=True)
    started = time.monotonic()
    try:
        home_screenshot("minimal")
        trash_from_search()
    except Failure as e:
        log("FAILED: %s" % e)
        for root, _, files in os.walk(TRASH):
            for f in files:
                log("  trash: " + os.path.join(root, f))
        if os.path.exists(LOG):
            with open(LOG, errors="replace") as f:
                print("e2e: the program's output:\n" + f.read()[-4000:], flush=True)
        return 1
    log("passed in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
