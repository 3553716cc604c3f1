#!/usr/bin/env python3
"""zrcart.exe on a real console, here wine's, as a user at cmd runs it.

Usage: wine_console_test.py WINE ZRCART_EXE CODE_PAGES_EXE [unittest arguments]
cmd runs on a pseudo-terminal, so that wine gives it a console of its own
(conhost), and runs zrcart.exe in it between two runs of console_code_pages.exe
(CODE_PAGES_EXE, from the test support): the text must reach the terminal
whole (through WriteConsoleW; bytes written to the console would be read in
its code page, 437 here) and the console's code pages must be as they were,
also after a run cancelled by Ctrl-C.
"""
import os
import re
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_console import console_command_line, run_on_console, session_process  # noqa: E402

WINE = ZRCART = CODE_PAGES = None


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class ZrcartOnConsole(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory(prefix="zrcart-console-")
        self.folder = self._folder.name
        # The terminal is UTF-8: wine draws the console's text on it in the
        # locale's character set. cmd finds the programs on the path, as it
        # finds installed ones.
        path = ";".join(windows_path(os.path.dirname(p)) for p in (ZRCART, CODE_PAGES))
        self.env = dict(os.environ, LC_ALL="C.UTF-8", TERM="xterm", WINEPATH=path)

    def tearDown(self):
        self._folder.cleanup()

    def on_console(self, *commands, while_running=None):
        line = console_command_line("console_code_pages.exe", *commands, "console_code_pages.exe")
        run = run_on_console([WINE, "cmd", "/v:on", "/c", line], self.folder, self.env, timeout=60,
                             while_running=while_running)
        text = run.text
        pages = re.findall(r"code pages: input [0-9]+, output [0-9]+", text)
        self.assertEqual(len(pages), 2, run)
        self.assertEqual(pages[0], pages[1], "the console's code pages changed:\n" + text)
        statuses = [int(s) for s in re.findall(r"\[status (-?[0-9]+)\]", text)]
        return statuses[1:-1], text

    def test_text_outside_the_code_page_reaches_the_console_whole(self):
        name = "dump-\u00fc\u4e2d\u03a9.zr"
        missing = "kein-Ordner-\u00e4\u0416"
        statuses, text = self.on_console(
            f'zrcart.exe --simulate read rom --size 2048 -o {name}',
            f'zrcart.exe --simulate read rom --size 2048 -o {missing}\\x.zr')
        self.assertEqual(statuses, [0, 1], text)
        # On standard output, then on standard error.
        self.assertIn("\nSave file: " + windows_path(os.path.join(self.folder, name)) + "\n", text)
        self.assertIn("the folder " + windows_path(os.path.join(self.folder, missing)) + " does not exist", text)
        self.assertIn("\rRead size 2048 is done.\n", text)
        self.assertEqual(os.path.getsize(os.path.join(self.folder, name)), 2048)

    def test_a_run_cancelled_by_ctrl_c_leaves_the_code_page_as_it_was(self):
        # Wine's cmd ends itself on a Ctrl-C typed at the console (Windows'
        # cmd does not), so the Ctrl-C goes to zrcart.exe alone: wine hands
        # it the SIGINT as a console's Ctrl-C.
        name = "gro\u00df-\u4e2d.zr"

        def interrupt_once_reading(session, drawn):
            if b" / 8388608 bytes" not in drawn:
                return False
            pid = session_process(session, "zrcart.exe")
            self.assertIsNotNone(pid, "zrcart.exe is not among the console's processes")
            os.kill(pid, signal.SIGINT)
            return True

        statuses, text = self.on_console(
            f'zrcart.exe --simulate --sim-timing=fullspeed read rom --size 8388608 -o {name}',
            while_running=interrupt_once_reading)
        self.assertIn("cancelled", text)
        # STATUS_CONTROL_C_EXIT, as cmd sees it.
        self.assertEqual(statuses, [-1073741510], text)
        self.assertIn("are kept in " + windows_path(os.path.join(self.folder, name)) + ".part\n", text)
        self.assertEqual(os.listdir(self.folder), [name + ".part"])


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    WINE, ZRCART, CODE_PAGES = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
