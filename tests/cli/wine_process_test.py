#!/usr/bin/env python3
"""zrcart.exe as a user or a script runs it on Windows, here under wine.

Usage: wine_process_test.py WINE ZRCART_EXE [unittest arguments]
Every case runs the real program in a folder of its own and looks at its
stdout, stderr, exit status and the files it leaves.
"""
import hashlib
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

WINE = ZRCART = None

# What a console program ended by Ctrl-C exits with (STATUS_CONTROL_C_EXIT);
# a Unix parent of wine sees its low byte.
INTERRUPTED = 0xC000013A & 0xFF


def demo_rom(n):
    """The simulated cart's ROM image: each 16-byte row, its address and the label."""
    return b"".join(row.to_bytes(4, "big") + b"ZR DEMO CART" for row in range(0, n, 16))[:n]


class Run:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    def __repr__(self):
        return f"status {self.status}\nstdout {self.out!r}\nstderr {self.err!r}"


class ZrcartExe(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory(prefix="zrcart-wine-")
        self.folder = self._folder.name

    def tearDown(self):
        self._folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def start(self, *args):
        return subprocess.Popen([WINE, ZRCART, *args], cwd=self.folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def zrcart(self, *args, timeout=60):
        child = self.start(*args)
        out, err = child.communicate(timeout=timeout)
        return Run(child.returncode, out, err)

    def test_detect_prints_only_the_log_on_stdout(self):
        present = self.zrcart("--simulate", "detect")
        self.assertEqual(present.status, 0, present)
        self.assertEqual(present.out, b"ZR USB FLASH Cart is present!\n\n")
        self.assertIn(b"Title: ZR DEMO CART\n", present.err)

        absent = self.zrcart("--simulate", "--sim-fault=absent", "detect")
        self.assertEqual(absent.status, 1, absent)
        self.assertEqual(absent.out, b"ZR USB FLASH Cart is not found!\n\n")

        # No cart on this machine: SetupAPI lists none and the fallback path opens nothing.
        real = self.zrcart("detect")
        self.assertEqual(real.status, 1, real)
        self.assertEqual(real.out, b"ZR USB FLASH Cart is not found!\n\n")
        self.assertIn(b"is the cart plugged in?", real.err)

    def test_exit_status_of_usage_errors_help_and_version(self):
        cases = [
            ((), 2, b"zrcart: "),
            (("burn",), 2, b"zrcart: "),
            (("read", "rom", "--size"), 2, b"zrcart: "),
            (("--sim-fault=meteor", "detect"), 2, b"zrcart: "),
            (("--simulate", "read", "rom", "--size", "many"), 2, b"'many' is not a valid integer value"),
        ]
        for args, status, said in cases:
            with self.subTest(args=args):
                run = self.zrcart(*args)
                self.assertEqual(run.status, status, run)
                self.assertEqual(run.out, b"")
                self.assertIn(said, run.err)
        self.assertEqual(os.listdir(self.folder), [], "a usage error made a file")

        help = self.zrcart("--help")
        self.assertEqual(help.status, 0, help)
        self.assertIn(b"Usage: zrcart", help.out)
        version = self.zrcart("--version")
        self.assertEqual(version.status, 0, version)
        self.assertRegex(version.out, rb"^zrcart [0-9]+\.[0-9]+\.[0-9]+\n$")

    def test_dump_holds_the_cart_bytes_unchanged(self):
        # The demo ROM holds 0x0A, 0x0D and 0x1A bytes, which a text-mode file would change.
        run = self.zrcart("--simulate", "read", "rom", "--size", "8192", "-o", "x.zr")
        self.assertEqual(run.status, 0, run)
        lines = run.out.split(b"\n")
        self.assertEqual(lines[0], b"Reading...")
        self.assertRegex(lines[1], rb"^Save file: [A-Z]:\\.*\\x\.zr$")
        self.assertRegex(lines[2], rb"^Time: ")
        self.assertEqual(lines[3], b"Read size 8192 is done.")
        self.assertEqual(lines[5:], [b"", b""])
        with open(self.path("x.zr"), "rb") as f:
            dump = f.read()
        self.assertEqual(dump, demo_rom(8192))
        self.assertIn(b"crc32: %08x\n" % zlib.crc32(dump), run.err.lower())
        self.assertIn(b"SHA-1: " + hashlib.sha1(dump).hexdigest().encode() + b"\n", run.err)
        self.assertIn(b"SHA-256: " + hashlib.sha256(dump).hexdigest().encode() + b"\n", run.err)

        kept = self.zrcart("--simulate", "read", "sram", "--size", "2048", "-o", "x.zr")
        self.assertEqual(kept.status, 1, kept)
        self.assertIn(b"already exists", kept.err)
        with open(self.path("x.zr"), "rb") as f:
            self.assertEqual(f.read(), dump, "a file kept without --force changed")
        replaced = self.zrcart("--simulate", "read", "sram", "--size", "2048", "-o", "x.zr", "--force")
        self.assertEqual(replaced.status, 0, replaced)
        self.assertEqual(os.path.getsize(self.path("x.zr")), 2048)

    def test_written_image_comes_back_through_the_kept_cart(self):
        image = bytes(range(256)) * 11 + b"\r\n\x1a\n" * 10
        with open(self.path("save.bin"), "wb") as f:
            f.write(image)
        cart = self.path("cart")
        wrote = self.zrcart(f"--simulate={cart}", "write", "sram", "save.bin", "--no-backup")
        self.assertEqual(wrote.status, 0, wrote)
        self.assertIn(b"Write size 4096 is done.\n", wrote.out)  # whole blocks
        with open(os.path.join(cart, "sram.bin"), "rb") as f:
            self.assertEqual(f.read(len(image)), image)
        self.assertEqual(os.path.getsize(os.path.join(cart, "rom.bin")), 8388608)

        back = self.zrcart(f"--simulate={cart}", "read", "sram", "--size", "4096", "-o", "back.ram")
        self.assertEqual(back.status, 0, back)
        with open(self.path("back.ram"), "rb") as f:
            self.assertEqual(f.read(len(image)), image)

    def test_image_of_four_gibibytes_is_taken_by_its_true_size(self):
        # 4 GiB and 6 KiB: a 32-bit size would see 6144 bytes.
        with open(self.path("huge.bin"), "wb") as f:
            f.truncate((4 << 30) + 6144)
        sram = self.zrcart("--simulate", "write", "sram", "huge.bin", "--no-backup")
        self.assertEqual(sram.status, 1, sram)
        self.assertIn(b"Error: the file is 2 GiB or more; it cannot be written to the cart\n", sram.out)
        self.assertNotIn(b"is done.", sram.out)
        rom = self.zrcart("--simulate", "write", "rom", "huge.bin", "--no-verify")
        self.assertEqual(rom.status, 0, rom)
        self.assertIn(b"the file holds 4294973440 bytes; only its first 8388608 go to the cart", rom.err)

    def test_names_outside_the_code_page_stay_whole(self):
        name = "dump-\u00fc\u4e2d.zr"
        run = self.zrcart("--simulate", "read", "rom", "--size", "2048", "-o", name)
        self.assertEqual(run.status, 0, run)
        self.assertIn(("\\" + name + "\n").encode(), run.out)
        self.assertEqual(os.listdir(self.folder), [name])
        self.assertEqual(os.path.getsize(self.path(name)), 2048)

    def test_paths_in_the_forms_windows_users_write(self):
        windows_folder = "Z:" + self.folder.replace("/", "\\")
        # The long form names the file itself, not one in the current folder.
        run = self.zrcart("--simulate", "read", "rom", "--size", "2048", "-o", "\\\\?\\" + windows_folder + "\\long.zr")
        self.assertEqual(run.status, 0, run)
        self.assertEqual(os.path.getsize(self.path("long.zr")), 2048)
        # A share: the message names it, not a folder of that name in the current one.
        run = self.zrcart("--simulate", "read", "rom", "--size", "2048", "-o", "\\\\nohost\\share\\x.zr")
        self.assertNotEqual(run.status, 0, run)
        self.assertIn(b"\\\\nohost\\share does not exist", run.err)
        self.assertNotIn(windows_folder.encode(), run.err)
        # Past MAX_PATH, the name as the user gives it, relative.
        deep = "\\".join(["d" * 60] * 5)
        os.makedirs(os.path.join(self.folder, *deep.split("\\")))
        run = self.zrcart("--simulate", "read", "rom", "--size", "2048", "-o", deep + "\\x.zr")
        self.assertEqual(run.status, 0, run)
        self.assertEqual(os.path.getsize(os.path.join(self.folder, *deep.split("\\"), "x.zr")), 2048)

    def test_the_time_is_in_the_users_language_as_utf8(self):
        # A Greek user's time format ends in π.μ. or μ.μ. (before or after
        # noon), which the ANSI code page (1253) would give in other bytes.
        # Output to files: the services wine starts for a new locale hold pipes open.
        env = dict(os.environ, LC_ALL="el_GR.UTF-8")
        with open(self.path("out.txt"), "w+b") as out, open(self.path("err.txt"), "w+b") as err:
            status = subprocess.run([WINE, ZRCART, "--simulate", "read", "rom", "--size", "2048", "-o", "t.zr"],
                                    cwd=self.folder, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    timeout=60).returncode
            out.seek(0)
            text = out.read()
        self.assertEqual(status, 0, text)
        line = [l for l in text.split(b"\n") if l.startswith(b"Time: ")][0].decode("utf-8")
        self.assertRegex(line, "^Time: [0-9]{1,2}:[0-9]{2}:[0-9]{2} (\u03c0|\u03bc)\\.\u03bc\\.$")

    def test_resources_the_version_and_the_manifest(self):
        def resource(kind):
            return subprocess.run(["wrestool", "-x", "--raw", "--type=" + kind, ZRCART], check=True,
                                  capture_output=True, timeout=60).stdout
        version = resource("16").decode("utf-16-le", "replace")
        for text in ("zrcart.exe", "ZR USB FLASH Cart"):
            self.assertIn(text, version)
        manifest = resource("24").decode()
        self.assertIn("<ws2:longPathAware>true</ws2:longPathAware>", manifest)
        # Windows 7 and Windows 10.
        self.assertIn("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", manifest)
        self.assertIn("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", manifest)

    def test_trace_lines_end_in_a_bare_newline(self):
        run = self.zrcart("--simulate", "--trace=t.txt", "detect")
        self.assertEqual(run.status, 0, run)
        with open(self.path("t.txt"), "rb") as f:
            trace = f.read()
        self.assertTrue(trace.startswith(b"open \\PIPE00 ok\nopen \\PIPE01 ok\nOUT 1 da\n"), trace[:80])
        self.assertNotIn(b"\r", trace)

    def test_json_is_one_object_for_each_outcome(self):
        cases = [
            (("--simulate", "--json", "detect"), 0,
             {"operation": "detect", "memory": None, "outcome": "done", "title": "ZR DEMO CART", "error": None}),
            (("--simulate", "--sim-fault=absent", "--json", "detect"), 1,
             {"operation": "detect", "outcome": "not-found"}),
            (("--simulate", "--json", "read", "rom", "--size", "4096", "-o", "j.zr"), 0,
             {"operation": "read", "memory": "rom", "outcome": "done", "bytes": 4096, "error": None}),
            (("--simulate", "--json", "read", "sram", "--size", "2048", "-o", "j.zr"), 1,
             {"operation": "read", "memory": "sram", "outcome": "nothing-chosen"}),
        ]
        for args, status, fields in cases:
            with self.subTest(args=args):
                run = self.zrcart(*args)
                self.assertEqual(run.status, status, run)
                self.assertTrue(run.out.endswith(b"}\n") and run.out.count(b"\n") == 1, run.out)
                result = json.loads(run.out)
                for key, value in fields.items():
                    self.assertEqual(result.get(key), value, key)
                self.assertIsInstance(result["log"], list)
        with open(self.path("j.zr"), "rb") as f:
            dump = f.read()
        read = json.loads(self.zrcart("--simulate", "--json", "read", "rom", "--size", "4096", "-o", "k.zr").out)
        self.assertRegex(read["file"], r"^[A-Z]:\\.*\\k\.zr$")
        self.assertEqual(read["sha256"], hashlib.sha256(dump).hexdigest())
        self.assertEqual(read["crc32"], "%08x" % zlib.crc32(dump))
        self.assertEqual(read["log"][0], "Reading...")

    def test_ctrl_c_cancels_a_dump_between_blocks(self):
        child = self.start("--simulate", "--sim-timing=fullspeed", "read", "rom", "--size", "8388608", "-o", "big.zr")
        # The dump goes to a hidden file beside big.zr, renamed when it is whole.
        def written():
            names = [n for n in os.listdir(self.folder) if n.startswith(".big.zr.")]
            return os.path.getsize(self.path(names[0])) if names else 0
        deadline = time.monotonic() + 30
        while written() < 65536:
            self.assertLess(time.monotonic(), deadline, "the dump did not start")
            time.sleep(0.05)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
        # The closing lines are out, then it ends as a program the user interrupted.
        self.assertEqual(child.returncode, INTERRUPTED, err)
        m = re.search(rb"\nRead size ([0-9]+) is done.\n", out)
        self.assertIsNotNone(m, out)
        done = int(m.group(1))
        self.assertGreater(done, 0)
        self.assertLess(done, 8388608)
        self.assertEqual(done % 2048, 0)
        # What was read is kept as big.zr.part; no big.zr and no hidden file is left.
        self.assertEqual(os.path.getsize(self.path("big.zr.part")), done)
        self.assertEqual(sorted(os.listdir(self.folder)), ["big.zr.part"])
        self.assertIn(b"cancelled", err)
        self.assertNotIn(b"CRC32", err)

    def test_second_ctrl_c_ends_at_once(self):
        # The echo read (transfer 4) never completes and waits out a long bound;
        # only the second Ctrl-C can end it early, and not with status 0.
        child = self.start("--simulate", "--sim-fault=stall@4", "--timeout=60", "detect")
        time.sleep(2)
        child.send_signal(signal.SIGINT)
        time.sleep(0.5)
        started = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
        self.assertEqual(child.returncode, INTERRUPTED, err)
        self.assertLess(time.monotonic() - started, 20)
        self.assertIn(b"Ctrl-C again to stop at once", err)
        self.assertEqual(out, b"")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    WINE, ZRCART = sys.argv[1], os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
