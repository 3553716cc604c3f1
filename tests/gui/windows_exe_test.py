#!/usr/bin/env python3
"""zrcart-gui.exe as built for Windows, looked at and run under wine.

Usage: windows_exe_test.py WINE OBJDUMP ZRCART_GUI_EXE VERSION SCREENSHOT_EXE ANSWER_EXE [unittest arguments]
It is a window program with its icon and version information; what it says
instead of opening its window (--help, --version, a usage error) reaches the
console of cmd that starts it, waiting for it or not, and, started with no
console, a message box (read and answered by answer_message_box.exe); and its
window (drawn by zrcart-gui-screenshot.exe, built beside it) starts on Qt's
windows platform (on an Xvfb display of the test's own), does a Detect on the
simulated cart and is drawn at the designed size.
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_display import start_display  # noqa: E402
from wine_console import console_command_line, run_on_console  # noqa: E402

WINE = OBJDUMP = EXE = VERSION = SCREENSHOT = ANSWER = None

# What it is started with, its exit status, and what it says.
SAYINGS = [
    ("--version", 0, lambda: "zrcart-gui " + VERSION + "\n"),
    ("--help", 0, lambda: "Usage: zrcart-gui [options]\n"),
    ("--k\u00e4rt\u4e2d", 2, lambda: "zrcart-gui: unknown option '--k\u00e4rt\u4e2d' (see --help)\n"),
]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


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

    def test_says_it_on_the_console_of_cmd_that_starts_it(self):
        # cmd on a pseudo-terminal has a console of its own (wine's conhost).
        # Waiting for it, cmd lets it share the console; "start /wait" starts
        # it as a shortcut would, with no console, but under a program that has one.
        env = dict(os.environ, LC_ALL="C.UTF-8", TERM="xterm", WINEPATH=windows_path(os.path.dirname(EXE)))
        name = os.path.basename(EXE)
        cases = [(how, *saying) for how in ("", "start /wait ") for saying in SAYINGS]
        line = console_command_line(*(how + name + " " + args for how, args, _, _ in cases))
        with tempfile.TemporaryDirectory() as folder:
            run = run_on_console([WINE, "cmd", "/v:on", "/c", line], folder, env, timeout=60)
        said = run.text.split("[status ")
        self.assertEqual(len(said), len(cases) + 1, run)
        for (how, args, status, text), before, after in zip(cases, said, said[1:]):
            with self.subTest(started=how or "from cmd", args=args):
                self.assertEqual(int(after.split("]")[0]), status, run.text)
                # The console's text is the program's, whole, from the start of a line.
                output = before.split("]", 1)[-1].lstrip(" ").lstrip("\n")
                self.assertTrue(output.startswith(text()), f"{args}: {output!r}")


class ZrcartGuiExeOnADesktop(unittest.TestCase):
    """In a prefix of the class's own, booted on an Xvfb display of its own:
    a prefix whose desktop began without one keeps a window program from
    ending, and shows no message box."""

    @classmethod
    def setUpClass(cls):
        xvfb, display = start_display()
        folder = tempfile.TemporaryDirectory(prefix="zrcart-gui-exe-")
        env = dict(os.environ, DISPLAY=display, WINEPREFIX=os.path.join(folder.name, "prefix"),
                   WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
        env.pop("WAYLAND_DISPLAY", None)
        wineserver = os.path.join(os.path.dirname(WINE), "wineserver")

        def stop():
            subprocess.run([wineserver, "-k"], env=env, timeout=60)
            xvfb.terminate()
            xvfb.wait()
            folder.cleanup()
        cls.addClassCleanup(stop)
        subprocess.run([WINE, "wineboot", "--init"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        subprocess.run([wineserver, "-w"], env=env, timeout=120)
        cls.desktop, cls.desktop_folder = env, folder.name

    def test_draws_its_window_on_the_windows_platform(self):
        env, folder = self.desktop, self.desktop_folder
        png = os.path.join(folder, "window.png")
        windows_png = subprocess.run(["winepath", "-w", png], env=env, check=True, capture_output=True,
                                     timeout=60).stdout.decode().strip()
        # Its output to a file, not a pipe: wine's desktop process, started
        # with the first window, holds what it inherits open after the program ends.
        with open(os.path.join(folder, "output.txt"), "w+b") as out:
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

    def test_says_it_in_a_message_box_with_no_console(self):
        # "start /wait" from the host: start.exe has no console, and starts
        # it as a shortcut would, with none either.
        env, folder = self.desktop, self.desktop_folder
        # The usage error only: how it ends does not depend on where it said it.
        for args, status, text in SAYINGS[2:]:
            with self.subTest(args=args), open(os.path.join(folder, "box.txt"), "w+b") as box, \
                    open(os.path.join(folder, "output.txt"), "w+b") as out:
                answer = subprocess.Popen([WINE, ANSWER, "zrcart-gui", "30"], env=env, stdin=subprocess.DEVNULL,
                                          stdout=box, stderr=subprocess.DEVNULL)
                try:
                    ended = subprocess.run([WINE, "start", "/wait", windows_path(EXE), args], env=env,
                                           stdin=subprocess.DEVNULL, stdout=out, stderr=out, timeout=60).returncode
                    # A box it showed was answered before it could end.
                    answered = answer.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    answered = None
                finally:
                    answer.kill()
                    answer.wait()
                box.seek(0)
                out.seek(0)
                self.assertEqual(answered, 0, "no message box came")
                self.assertEqual(box.read().decode("utf-8"), text().rstrip("\n"))
                self.assertEqual(ended, status)
                self.assertEqual(out.read(), b"")


if __name__ == "__main__":
    WINE, OBJDUMP, EXE, VERSION, SCREENSHOT, ANSWER = sys.argv[1:7]
    unittest.main(argv=[sys.argv[0]] + sys.argv[7:], verbosity=2)
