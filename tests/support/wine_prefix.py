"""A wine prefix of one test's own, made anew and booted, for tests that change
the machine (install programs, list devices) and so cannot use the suite's
shared prefix. Its home folder is its own too, and wine's menu builder is off:
nothing reaches the user's own home.
"""
import os
import shutil
import subprocess
import tempfile
import time


class Run:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    def __repr__(self):
        return f"status {self.status}\nstdout {self.out!r}\nstderr {self.err!r}"


class OwnPrefix:
    def __init__(self, wine, root):
        """WINE: wine's program (wine64); ROOT: a folder for the prefix, its
        home and what the test keeps there, removed and made anew."""
        self.wine_program = wine
        self.root = root
        shutil.rmtree(root, ignore_errors=True)
        self.prefix = os.path.join(root, "wineprefix")
        self.home = os.path.join(root, "home")
        os.makedirs(self.home)
        self.env = dict(os.environ)
        self.env.pop("DISPLAY", None)
        self.env.update({
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": "-all",
            # No .NET or browser engine to offer, and no menu builder: it would
            # write Start-menu entries as .desktop files into the home.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
        })
        server = os.path.join(os.path.dirname(wine), "wineserver")
        self.wineserver = server if os.access(server, os.X_OK) else "wineserver"

    def boot(self, timeout=120):
        """The prefix's first boot (about 8 s). Its services keep the streams
        they are given, so a file, not a pipe."""
        with open(os.path.join(self.root, "wineboot.log"), "wb") as log:
            subprocess.run([self.wine_program, "wineboot", "--init"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=log, stderr=log, timeout=timeout, check=True)
        deadline = time.monotonic() + timeout
        while not os.path.exists(os.path.join(self.prefix, ".update-timestamp")):
            if time.monotonic() > deadline:
                raise RuntimeError(f"the wine prefix {self.prefix} was not complete after its boot")
            time.sleep(0.1)

    def stop(self, remove=True):
        """Ends the prefix's server and (REMOVE) the whole folder."""
        subprocess.run([self.wineserver, "-k"], env=self.env, timeout=60)
        subprocess.run([self.wineserver, "-w"], env=self.env, timeout=60)
        if remove:
            shutil.rmtree(self.root, ignore_errors=True)

    def run(self, *args, timeout=60):
        """A Windows program (or wine's own, by name) in the prefix, in ROOT,
        its output through files."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            status = subprocess.run([self.wine_program, *args], env=self.env, cwd=self.root,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=timeout).returncode
            out.seek(0)
            err.seek(0)
            return Run(status, out.read(), err.read())

    @staticmethod
    def windows_path(path):
        """A host path as the prefix sees it (drive Z: is the host's root)."""
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def import_registry(self, text):
        """Imports a registry file's TEXT (REGEDIT4) into the prefix."""
        fd, path = tempfile.mkstemp(suffix=".reg", dir=self.root)
        with os.fdopen(fd, "w", newline="\r\n") as f:
            f.write(text)
        try:
            result = self.run("regedit", "/S", self.windows_path(path))
            if result.status != 0:
                raise RuntimeError(f"regedit did not import {path}: {result}")
        finally:
            os.unlink(path)
