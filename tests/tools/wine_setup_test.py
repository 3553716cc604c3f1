#!/usr/bin/env python3
"""tools/wine-setup.sh, the wine set-up of tools/test-windows, on stand-ins for wine.

Usage: wine_setup_test.py WINE_SETUP_SH [unittest arguments]
The stand-ins for wine64 and wineserver fail in the ways a new machine's wine
has: a first boot that fails, a boot that never ends, a server that will not
start, a prefix left half made. Every failure must say which step failed and
show what wine printed; a first boot that fails is tried once more.
"""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SETUP = None

# wine64's stand-in: "wineboot --init" does what the file named by BOOTS says
# for its n-th call (one word a line: ok, fail, hang, half); any other program
# is the boot of the complete prefix, counted in "reboots", which fails while
# the file "reboot-fails" is there.
WINE64 = r"""#!/bin/bash
if [ "$1" != wineboot ]; then
  echo $(($(cat "$STATE/reboots" 2>/dev/null || echo 0) + 1)) >"$STATE/reboots"
  echo "wine64 $* (server $(cat "$STATE/servers"))"
  if [ -f "$STATE/reboot-fails" ]; then echo "err:service:start failed" >&2; exit 5; fi
  exit 0
fi
n=$(($(cat "$STATE/boots" 2>/dev/null || echo 0) + 1))
echo $n >"$STATE/boots"
what=$(sed -n "${n}p" "$STATE/plan")
echo "wine64 $* (boot $n: $what)"
case "$what" in
  ok)   mkdir -p "$WINEPREFIX/drive_c/windows/system32"; touch "$WINEPREFIX/.update-timestamp" ;;
  half) mkdir -p "$WINEPREFIX/drive_c/windows/system32" ;;
  fail) echo "err:module:load_dll kernel32.dll not found" >&2; exit 3 ;;
  hang) exec sleep 30 ;;
esac
"""

WINESERVER = r"""#!/bin/bash
case "$1" in
  -k) [ -f "$STATE/server.pid" ] && kill "$(cat "$STATE/server.pid")" 2>/dev/null; exit 0 ;;
esac
# Like wine's, it starts in the prefix's folder.
[ -d "$WINEPREFIX" ] || { echo "wineserver: chdir to $WINEPREFIX: No such file or directory" >&2; exit 1; }
if [ -f "$STATE/server-fails" ]; then echo "wineserver: cannot create socket" >&2; exit 1; fi
echo $$ >"$STATE/server.pid"
echo $(($(cat "$STATE/servers" 2>/dev/null || echo 0) + 1)) >"$STATE/servers"
exec sleep 60
"""


class WineSetup(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory(prefix="zrcart-wine-setup-")
        self.folder = self._folder.name
        self.state = os.path.join(self.folder, "state")
        os.mkdir(self.state)
        for name, text in (("wine64", WINE64), ("wineserver", WINESERVER)):
            path = os.path.join(self.folder, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)

    def tearDown(self):
        self._folder.cleanup()

    def count(self, name):
        path = os.path.join(self.state, name)
        if not os.path.exists(path):
            return 0
        with open(path) as f:
            return int(f.read() or 0)

    def run_setup(self, plan, server_fails=False, reboot_fails=False):
        with open(os.path.join(self.state, "plan"), "w") as f:
            f.write("\n".join(plan) + "\n")
        if server_fails:
            open(os.path.join(self.state, "server-fails"), "w").close()
        if reboot_fails:
            open(os.path.join(self.state, "reboot-fails"), "w").close()
        script = textwrap.dedent("""\
            set -euo pipefail
            . "$1"
            trap wine_stop EXIT
            wine_setup "$2/prefix" "$2/setup.log"
            echo "set up"
        """)
        env = dict(os.environ, STATE=self.state, WINE64=os.path.join(self.folder, "wine64"),
                   WINESERVER=os.path.join(self.folder, "wineserver"), WINE_SETUP_WAIT="2")
        run = subprocess.run(["bash", "-c", script, "-", SETUP, self.folder], env=env,
                             capture_output=True, text=True, timeout=60)
        return run, self.count("boots")

    def test_a_first_boot_that_works(self):
        run, boots = self.run_setup(["ok"])
        self.assertEqual(run.returncode, 0, run)
        self.assertIn("set up", run.stdout)
        self.assertEqual(boots, 1)
        self.assertEqual(run.stderr, "")
        # The complete prefix booted once more, on a server of its own.
        self.assertEqual(self.count("servers"), 2)
        self.assertEqual(self.count("reboots"), 1)
        with open(os.path.join(self.folder, "setup.log")) as f:
            self.assertIn("cmd /c exit (server 2)", f.read())

    def test_a_failed_first_boot_is_tried_once_more(self):
        run, boots = self.run_setup(["fail", "ok"])
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(boots, 2)
        self.assertIn("wineboot --init failed, status 3", run.stderr)
        self.assertIn("kernel32.dll not found", run.stderr)
        self.assertIn("trying the prefix's first boot once more", run.stderr)

    def test_failures_say_which_step_failed(self):
        cases = [
            (["fail", "fail"], False, "wineboot --init failed, status 3", 2),
            (["hang", "hang"], False, "wineboot --init did not end within 2 s", 2),
            (["half", "half"], False, "was not complete 2 s after wineboot --init ended", 2),
            (["ok"], True, "the wine server", 0),
            (["ok", "ok"], "reboot", "the boot of the complete prefix failed, status 5", 2),
        ]
        for plan, fault, message, want_boots in cases:
            server_fails = fault is True
            with self.subTest(plan=plan, fault=fault):
                for name in ("boots", "server-fails", "reboot-fails", "servers", "reboots"):
                    if os.path.exists(os.path.join(self.state, name)):
                        os.remove(os.path.join(self.state, name))
                run, boots = self.run_setup(plan, server_fails, fault == "reboot")
                self.assertNotEqual(run.returncode, 0, run)
                self.assertNotIn("set up", run.stdout)
                self.assertIn(message, run.stderr)
                self.assertIn("could not be made", run.stderr)
                self.assertEqual(boots, want_boots)
                if server_fails:
                    self.assertIn("cannot create socket", run.stderr)


if __name__ == "__main__":
    SETUP = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
