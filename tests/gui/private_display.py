"""An Xvfb display of a test's own, on a number it picks itself, so that
tests running side by side never share one."""
import os
import subprocess
import sys


def start_display(size="1024x768"):
    """Starts Xvfb with one screen of `size` pixels; returns (its process, the DISPLAY value)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        xvfb.kill()
        sys.exit("Xvfb did not start")
    return xvfb, ":" + number
