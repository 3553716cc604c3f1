#!/usr/bin/env python3
"""zrcart-gui.exe as built for Windows, looked at and run under wine.

Usage: windows_exe_test.py WINE OBJDUMP ZRCART_GUI_EXE VERSION SCREENSHOT_EXE [unittest arguments]
It is a window program with its icon and version information; and its window
(drawn by zrcart-gui-screenshot.exe, built beside it) starts on Qt's windows
platform (on an Xvfb display of the test's own), does a Detect on the
simulated cart and is drawn at the designed size.
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_display import start_display  # noqa: E402

WINE = OBJDUMP = EXE = VERSION = SCREENSHOT = None


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, timeout=60).stdout


class ZrcartGuiExe(unittest.TestCase):
    def test_a_window_program_with_its_icon_and_version(self):
        headers = output(OBJDUMP, "-p", EXE).decode()
        self.assertRegex(headers, r"Subsystem\s+00000002\s+\(Windows GUI\)")
        # The icon group's directory: a 6-byte header, then 14 bytes for each
        # image, beginning with its width and height (0 stands for 256).
        group = output("wrestool", "-x", "--raw", "--type=14", EXE)
        count = struct.unpack("<H", group[4:6])[0]
        sizes = {group[6 + 14 * i] or 256 for i in range(count)}
        self.assertTrue({16, 32, 48, 256} <= sizes, sizes)
        version = output("wrestool", "-x", "--raw", "--type=16", EXE).decode("utf-16-le", "replace")
        for text in (VERSION, "zrcart-gui.exe", "ZR USB FLASH Cart"):
            self.assertIn(text, version)
        manifest = output("wrestool", "-x", "--raw", "--type=24", EXE).decode()
        self.assertIn("<ws2:longPathAware>true</ws2:longPathAware>", manifest)
        self.assertIn("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", manifest)

    def test_version(self):
        run = subprocess.run([WINE, EXE, "--version"], capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.stdout.decode().strip(), "zrcart-gui " + VERSION)

    def test_reads_its_arguments_as_windows_gives_them(self):
        # Characters outside the ANSI code page reach the program whole: the
        # usage error names the option as it was typed, in UTF-8.
        # Its output to a file, not a pipe: services wine starts for the
        # first program in the new locale hold what they inherit open.
        env = dict(os.environ, LC_ALL="C.UTF-8")
        for option in ("--sim-tim\u00e4=1", "--\u0396\u03a1-cart", "--k\u00e4rt\u4e2d"):
            with self.subTest(option=option), tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                status = subprocess.run([WINE, EXE, option], stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                        timeout=60, env=env).returncode
                out.seek(0)
                err.seek(0)
                text = err.read()
                self.assertEqual(status, 2, text)
                self.assertEqual(out.read(), b"")
                self.assertIn(("'" + option + "'").encode(), text)

    def test_draws_its_window_on_the_windows_platform(self):
        xvfb, display = start_display()
        folder = tempfile.TemporaryDirectory(prefix="zrcart-gui-exe-")
        # A prefix of its own, booted on this display: a prefix whose desktop
        # began without one keeps a window program from ending.
        env = dict(os.environ, DISPLAY=display, WINEPREFIX=os.path.join(folder.name, "prefix"),
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        env.pop("WAYLAND_DISPLAY", None)
        wineserver = os.path.join(os.path.dirname(WINE), "wineserver")
        try:
            subprocess.run([WINE, "wineboot", "--init"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            subprocess.run([wineserver, "-w"], env=env, timeout=120)
            png = os.path.join(folder.name, "window.png")
            windows_png = subprocess.run(["winepath", "-w", png], env=env, check=True, capture_output=True,
                                         timeout=60).stdout.decode().strip()
            # Its output to a file, not a pipe: wine's desktop process, started
            # with the first window, holds what it inherits open after the program ends.
            with open(os.path.join(folder.name, "output.txt"), "w+b") as out:
                status = subprocess.run([WINE, SCREENSHOT, "--png=" + windows_png, "--simulate"], env=env,
                                        stdin=subprocess.DEVNULL, stdout=out, stderr=out, timeout=90).returncode
                out.seek(0)
                self.assertEqual(status, 0, out.read())
            with open(png, "rb") as f:
                header = f.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
            width, height = struct.unpack(">II", header[16:24])
            # The designed client area, 529 x 333, below the menu bar.
            self.assertEqual(width, 529)
            self.assertGreater(height, 333)
            self.assertLess(height, 333 + 40)
        finally:
            subprocess.run([wineserver, "-k"], env=env, timeout=60)
            xvfb.terminate()
            xvfb.wait()
            folder.cleanup()


if __name__ == "__main__":
    WINE, OBJDUMP, EXE, VERSION, SCREENSHOT = sys.argv[1:6]
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:], verbosity=2)
