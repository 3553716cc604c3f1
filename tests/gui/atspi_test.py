#!/usr/bin/python3
"""The window as a screen reader on Linux reads it: over AT-SPI, end to end.

Starts an X display of its own and zrcart-gui on the simulated cart on it,
chosen by --device (inside a D-Bus session of its own, see CMakeLists.txt),
finds it on the accessibility bus, checks the names, the ties of captions to
boxes and the progress value, presses Detect through its action and waits for
the log line to arrive as inserted text, then leaves by File > Exit; the
trace shows the chosen cart's pipe opened. Every wait is bounded.
Usage: atspi_test.py ZRCART_GUI
"""
import os
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_display import start_display  # noqa: E402

failures = []

# The simulated cart's interface path, as its port lists it.
SIM_PATH = r"\\?\usb#vid_03eb&pid_0004#sim-1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def wait_for(condition, seconds, what):
    """Runs the event loop until condition() holds; False after `seconds`."""
    deadline = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        if condition():
            return True
        time.sleep(0.05)
    print("timed out waiting for", what, flush=True)
    return False


def children(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child


def walk(node, depth=0):
    yield node, depth
    if depth < 20:
        for child in children(node):
            yield from walk(child, depth + 1)


# Roles are compared as roles: their names differ between AT-SPI releases
# (a push button reads "push button", later "button").
R = Atspi.Role


def role(node):
    return node.get_role()


def role_text(r):
    return r.value_nick.replace("-", " ")


def targets(node, relation):
    found = []
    for r in node.get_relation_set():
        if r.get_relation_type() == relation:
            found += [r.get_target(i) for i in range(r.get_n_targets())]
    return found


def main():
    gui = sys.argv[1]
    xvfb, display = start_display()
    env = dict(os.environ, DISPLAY=display, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    folder = tempfile.TemporaryDirectory(prefix="zrcart-atspi-")
    trace = os.path.join(folder.name, "trace.txt")
    proc = subprocess.Popen([gui, "--simulate", "--trace=" + trace, "--device", SIM_PATH], env=env)
    try:
        app = []

        def find_app():
            desktop = Atspi.get_desktop(0)
            for a in children(desktop):
                if a.get_process_id() == proc.pid:
                    app.append(a)
                    return True
            return proc.poll() is not None

        if not wait_for(find_app, 20, "the window on the accessibility bus") or not app:
            check(False, "zrcart-gui never showed up on the accessibility bus")
            return
        frames = [c for c in children(app[0]) if role(c) == R.FRAME]
        check(len(frames) == 1, "one frame")
        frame = frames[0]
        check(frame.get_name() == "ZR USB FLASH Cart (simulated cart)", "frame name: %r" % frame.get_name())

        nodes = [n for n, _ in walk(frame)]

        def named(r, name):
            hits = [n for n in nodes if role(n) == r and n.get_name() == name]
            check(len(hits) == 1, "one %s named %r (found %d)" % (role_text(r), name, len(hits)))
            return hits[0] if hits else None

        log = named(R.TEXT, "Log")
        progress = named(R.PROGRESS_BAR, "Progress")
        named(R.STATUS_BAR, "Status bar")
        named(R.LABEL, "Status")
        named(R.IMAGE, "Picture of the game console")
        title = named(R.LABEL, "No ROM name")
        rom_caption = named(R.LABEL, "ROM name:")
        size_caption = named(R.LABEL, "Dump size:")
        detect = named(R.PUSH_BUTTON, "Detect")
        named(R.PUSH_BUTTON, "Erase")
        named(R.RADIO_BUTTON, "ROM")
        named(R.RADIO_BUTTON, "SRAM")
        named(R.POPUP_MENU, "File")
        exit_item = named(R.MENU_ITEM, "Exit")
        combos = [n for n in nodes if role(n) == R.COMBO_BOX]
        check(len(combos) == 1, "one combo box")

        # Nothing a screen reader stops at is nameless. Qt's inner parts (the
        # log's scroll bars and fillers, the size box's list and line edit, a
        # separator) are named by the control they belong to.
        inner = {R.FILLER, R.SCROLL_BAR, R.LIST, R.LIST_ITEM, R.SEPARATOR}
        for n in nodes:
            parent = n.get_parent()
            if role(n) in inner or (parent is not None and role(parent) == R.COMBO_BOX):
                continue
            check(n.get_name() != "", "a nameless %s" % role_text(role(n)))

        # The captions are tied to their boxes, both ways.
        for caption, box in ((size_caption, combos[0] if combos else None), (rom_caption, title)):
            if caption is None or box is None:
                continue
            check(targets(caption, Atspi.RelationType.LABEL_FOR) == [box],
                  "%r labels its box" % caption.get_name())
            check(targets(box, Atspi.RelationType.LABELLED_BY) == [caption],
                  "the box is labelled by %r" % caption.get_name())

        if progress is not None:
            check(Atspi.Value.get_current_value(progress) == 0 and Atspi.Value.get_maximum_value(progress) == 100,
                  "the progress bar's value runs from 0, to 100")

        # A new log line reaches the screen reader as inserted text.
        inserted = []

        def on_insert(event):
            if log is not None and event.source == log:
                inserted.append(str(event.any_data).replace("\u2029", ""))

        listener = Atspi.EventListener.new(on_insert)
        listener.register("object:text-changed:insert")
        if detect is not None and log is not None and title is not None:
            Atspi.Action.do_action(detect, 0)
            check(wait_for(lambda: "ZR USB FLASH Cart is present!" in inserted, 15, "the Detect line"),
                  "the Detect line as inserted text (heard %r)" % inserted)
            check(wait_for(lambda: title.get_name().strip() == "ZR DEMO CART", 5, "the title"),
                  "the title label reads the cart's title")
            check(Atspi.Text.get_text(log, 0, -1).startswith("ZR USB FLASH Cart is present!"), "the log's text")
        listener.deregister("object:text-changed:insert")

        if exit_item is not None:
            Atspi.Action.do_action(exit_item, 0)
            try:
                check(proc.wait(timeout=15) == 0, "File > Exit ends with status 0")
            except subprocess.TimeoutExpired:
                check(False, "File > Exit did not end the program")
        if proc.poll() is not None:
            with open(trace) as f:
                text = f.read()
            check("open \\PIPE00 ok" in text, "the chosen cart's pipe opened (trace %r)" % text[:200])
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        xvfb.terminate()
        xvfb.wait()
        folder.cleanup()


if __name__ == "__main__":
    main()
    print("%d failure(s)" % len(failures), flush=True)
    sys.exit(1 if failures else 0)
