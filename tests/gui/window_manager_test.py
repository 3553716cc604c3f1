#!/usr/bin/python3
"""The window under a real window manager (openbox) on an X display of the
test's own, where the manager adds a title bar and borders around it.

  window_manager_test.py place ZRCART_GUI
      starts zrcart-gui on the simulated cart on screens of several sizes and
      scales and measures, from the X server, the frame the manager put
      around it: the whole frame, title bar included, lies on the screen, at
      the designed position where that fits and moved only as far as needed
      where it does not.
  window_manager_test.py run WxH COMMAND ...
      runs COMMAND (a test program) with QT_QPA_PLATFORM=xcb on a WxH screen
      under the manager, and ends with its status.

Every wait is bounded; the test is skipped (status 77) only where Xvfb or
openbox is not installed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_display import start_display  # noqa: E402

SKIP = 77
DESIGNED = (277, 203)  # the frame's designed top left, in the window's own pixels
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def x_tool(display, *args):
    run = subprocess.run(list(args), env=dict(os.environ, DISPLAY=display), capture_output=True, text=True,
                         timeout=10)
    return run.stdout if run.returncode == 0 else ""


def wait_for(probe, seconds, what):
    """Calls probe() until it gives something; None after `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    print("timed out waiting for", what, flush=True)
    return None


def start_window_manager(size):
    """Xvfb with one screen of `size` and openbox on it, once it manages windows."""
    xvfb, display = start_display(size)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    running = wait_for(lambda: "window id" in x_tool(display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 10,
                       "the window manager")
    if not running:
        stop(wm, xvfb)
        sys.exit("openbox did not start")
    return xvfb, wm, display


def stop(*processes):
    for p in processes:
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def managed_frame(display, title):
    """The outer rectangle (x, y, width, height) of the window called `title`
    once the manager has framed it, from the window's position and the frame
    extents the manager publishes; None while it has not."""
    tree = x_tool(display, "xwininfo", "-root", "-tree")
    match = re.search(r"^\s*(0x[0-9a-f]+) \"" + re.escape(title) + r"\"", tree, re.M)
    if not match:
        return None
    window = match.group(1)
    extents = re.search(r"= (\d+), (\d+), (\d+), (\d+)", x_tool(display, "xprop", "-id", window,
                                                              "_NET_FRAME_EXTENTS"))
    info = x_tool(display, "xwininfo", "-id", window)
    if not extents or "IsViewable" not in info:
        return None
    left, right, top, bottom = (int(v) for v in extents.groups())
    value = {k: int(re.search(k + r":\s+(-?\d+)", info).group(1))
             for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
    return (value["Absolute upper-left X"] - left, value["Absolute upper-left Y"] - top,
            value["Width"] + left + right, value["Height"] + top + bottom)


def place(gui):
    # (screen, scale, where the frame's top left must be in screen pixels: a
    # number, or "end" when the frame must end at the screen's edge)
    cases = [
        ("1920x1080", 1, (DESIGNED[0], DESIGNED[1])),
        ("800x480", 1, ("end", "end")),
        ("1366x768", 2, ("end", "end")),
    ]
    for size, scale, expected in cases:
        what = f"{size} at scale {scale}"
        xvfb, wm, display = start_window_manager(size)
        runtime = tempfile.mkdtemp()
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=str(scale),
                   XDG_RUNTIME_DIR=runtime)
        env.pop("WAYLAND_DISPLAY", None)
        program = subprocess.Popen([gui, "--simulate"], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True)
        try:
            title = "ZR USB FLASH Cart (simulated cart)"
            frame = wait_for(lambda: managed_frame(display, title), 20, "the framed window on " + what)
            check(frame is not None, what + ": the manager frames the window")
            if frame:
                # The manager's frame arrives after the window is shown: give
                # the window the moment it takes to answer it, then measure.
                time.sleep(1.0)
                frame = managed_frame(display, title)
                x, y, w, h = frame
                sw, sh = (int(v) for v in size.split("x"))
                print(f"{what}: frame {w}x{h} at {x},{y}", flush=True)
                check(x >= 0 and y >= 0 and x + w <= sw and y + h <= sh,
                      f"{what}: the whole frame {w}x{h}+{x}+{y} is on the {size} screen")
                for axis, at, length, screen in (("x", x, w, sw), ("y", y, h, sh)):
                    want = expected[0 if axis == "x" else 1]
                    if want == "end":
                        # Scaled, the window moves in its own pixels, `scale` of the screen's each.
                        check(screen - scale < at + length <= screen,
                              f"{what}: moved only as far as needed in {axis} "
                              f"(ends at {at + length}, the screen at {screen})")
                    else:
                        check(at == want * scale, f"{what}: at its designed {axis} {want * scale}, not {at}")
        finally:
            stop(program)
            out = program.stdout.read()
            if failures:
                print(out, flush=True)
            stop(wm, xvfb)
            shutil.rmtree(runtime, ignore_errors=True)


def run(size, command):
    xvfb, wm, display = start_window_manager(size)
    runtime = tempfile.mkdtemp()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
    env.pop("WAYLAND_DISPLAY", None)
    try:
        return subprocess.run(command, env=env, timeout=240).returncode
    finally:
        stop(wm, xvfb)
        shutil.rmtree(runtime, ignore_errors=True)


def main():
    for tool in ("Xvfb", "openbox", "xwininfo", "xprop"):
        if not shutil.which(tool):
            print(f"SKIP: {tool} is not installed (tools/ensure-deps installs it)", flush=True)
            return SKIP
    if len(sys.argv) >= 3 and sys.argv[1] == "place":
        place(sys.argv[2])
    elif len(sys.argv) >= 4 and sys.argv[1] == "run":
        return run(sys.argv[2], sys.argv[3:])
    else:
        sys.exit(__doc__)
    if failures:
        print(len(failures), "failure(s)", flush=True)
        return 1
    print("ok", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
