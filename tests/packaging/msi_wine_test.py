#!/usr/bin/env python3
"""The Windows installer as a user runs it, here under wine.

Usage: msi_wine_test.py WINE BUILD_MSI VERSION ZRCART_EXE ZRCART_GUI_EXE SOURCE_DIR WORK_DIR
         [unittest arguments]
Packs the two programs with BUILD_MSI (tools/build-msi) at VERSION and at a
lower version, and installs, upgrades, refuses a downgrade and removes them
with msiexec in a wine prefix of this test's own (in WORK_DIR, made anew),
whose home folder is in WORK_DIR too: nothing reaches the user's own.
Exits 77 (a skip) when wixl, which packs the installer, is missing.
"""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_prefix import OwnPrefix  # noqa: E402

WINE = BUILD_MSI = VERSION = ZRCART = ZRCART_GUI = SOURCE = WORK = None
SKIPPED = 77

# What msiexec ends with when the install fails (ERROR_INSTALL_FAILURE, here
# a refused downgrade); a Unix parent of wine sees its low byte.
INSTALL_FAILURE = 1603 & 0xFF

UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
INSTALLED = r"C:\Program Files\zrcart"


def lower_version(version):
    """A version that sorts below VERSION for Windows Installer (which compares
    MAJOR.MINOR.PATCH as numbers)."""
    major, minor, patch = (int(part) for part in version.split("."))
    if patch:
        return f"{major}.{minor}.{patch - 1}"
    if minor:
        return f"{major}.{minor - 1}.99"
    if major:
        return f"{major - 1}.99.99"
    raise ValueError(f"no version is lower than {version}")


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine_prefix = OwnPrefix(WINE, os.path.join(WORK, "msi-test"))
        cls.root, cls.prefix, cls.home = cls.wine_prefix.root, cls.wine_prefix.prefix, cls.wine_prefix.home

        # The installer's folder: the programs, and the README and licence.
        stage = os.path.join(cls.root, "stage")
        os.makedirs(stage)
        os.symlink(ZRCART, os.path.join(stage, "zrcart.exe"))
        os.symlink(ZRCART_GUI, os.path.join(stage, "zrcart-gui.exe"))
        shutil.copy(os.path.join(SOURCE, "README.md"), os.path.join(stage, "README.txt"))
        shutil.copy(os.path.join(SOURCE, "LICENSE"), os.path.join(stage, "LICENSE.txt"))
        cls.older_version = lower_version(VERSION)
        cls.msi = os.path.join(cls.root, "zrcart.msi")
        cls.older_msi = os.path.join(cls.root, "zrcart-older.msi")
        for version, msi in ((VERSION, cls.msi), (cls.older_version, cls.older_msi)):
            subprocess.run([BUILD_MSI, stage, version, msi], check=True, timeout=120)
        cls.wine_prefix.boot()

    @classmethod
    def tearDownClass(cls):
        cls.wine_prefix.stop()

    def wine(self, *args, timeout=60):
        return self.wine_prefix.run(*args, timeout=timeout)

    def msiexec(self, *args):
        return self.wine("msiexec", *args, "/qn")

    def windows_path(self, path):
        return OwnPrefix.windows_path(path)

    def installed_versions(self):
        """The DisplayVersion of each zrcart entry of Apps (the uninstall list)."""
        listing = self.wine("reg", "query", UNINSTALL_KEY, "/s")
        self.assertEqual(listing.status, 0, listing)
        entries, current = [], None
        for line in listing.out.decode(errors="replace").splitlines():
            line = line.strip()
            if line.upper().startswith("HKEY_"):
                current = {}
                entries.append(current)
            elif current is not None and "    " in line:
                name, _, value = (part.strip() for part in line.partition("    REG_"))
                current[name] = value.partition("    ")[2].strip() if value else ""
        return sorted(entry.get("DisplayVersion") for entry in entries if entry.get("DisplayName") == "zrcart")

    def program_files(self):
        return os.path.join(self.prefix, "drive_c", "Program Files", "zrcart")

    def start_menu_entries(self):
        """The shortcuts in zrcart's Start menu folder: the machine's, or (wine
        puts them there even for a machine-wide install) the user's."""
        found = set()
        drive = os.path.join(self.prefix, "drive_c")
        folders = [os.path.join(drive, "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs", "zrcart")]
        users = os.path.join(drive, "users")
        for user in os.listdir(users):
            folders.append(os.path.join(users, user, "AppData", "Roaming", "Microsoft", "Windows",
                                        "Start Menu", "Programs", "zrcart"))
        for folder in folders:
            if os.path.isdir(folder):
                found.update(os.listdir(folder))
        return found

    def assert_runs_from_program_files(self):
        version = self.wine(INSTALLED + r"\zrcart.exe", "--version")
        self.assertEqual(version.status, 0, version)
        self.assertEqual(version.out, b"zrcart " + VERSION.encode() + b"\n")
        detect = self.wine(INSTALLED + r"\zrcart.exe", "--simulate", "detect")
        self.assertEqual(detect.status, 0, detect)
        self.assertEqual(detect.out, b"ZR USB FLASH Cart is present!\n\n")

    def test_install_upgrade_refused_downgrade_and_removal(self):
        older = self.msiexec("/i", self.windows_path(self.older_msi))
        self.assertEqual(older.status, 0, older)
        self.assertEqual(self.installed_versions(), [self.older_version])
        self.assertEqual(sorted(os.listdir(self.program_files())),
                         ["LICENSE.txt", "README.txt", "zrcart-gui.exe", "zrcart.exe"])
        self.assertEqual(self.start_menu_entries(), {"zrcart.lnk", "zrcart README.lnk"})

        # The newer one replaces it: one entry, of the new version.
        newer = self.msiexec("/i", self.windows_path(self.msi))
        self.assertEqual(newer.status, 0, newer)
        self.assertEqual(self.installed_versions(), [VERSION])
        self.assert_runs_from_program_files()

        # The older one again is refused and leaves the newer in place.
        downgrade = self.msiexec("/i", self.windows_path(self.older_msi))
        self.assertEqual(downgrade.status, INSTALL_FAILURE, downgrade)
        self.assertEqual(self.installed_versions(), [VERSION])
        self.assert_runs_from_program_files()

        removed = self.msiexec("/x", self.windows_path(self.msi))
        self.assertEqual(removed.status, 0, removed)
        self.assertEqual(self.installed_versions(), [])
        self.assertFalse(os.path.exists(self.program_files()),
                         os.listdir(self.program_files()) if os.path.isdir(self.program_files()) else None)
        self.assertEqual(self.start_menu_entries(), set())
        self.assertNotEqual(self.wine("reg", "query", r"HKCU\Software\zrcart").status, 0,
                            "the removal left zrcart's key in the user's registry")

        # Nothing went into the home folder (no .desktop files of the menu builder).
        left = [os.path.join(top, name) for top, dirs, files in os.walk(self.home) for name in files]
        self.assertEqual(left, [])


if __name__ == "__main__":
    if len(sys.argv) < 8:
        sys.exit(__doc__)
    if not shutil.which("wixl"):
        print("skipped: wixl, which packs the installer, is missing (tools/ensure-deps windows installs it)")
        sys.exit(SKIPPED)
    WINE, BUILD_MSI, VERSION = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    ZRCART, ZRCART_GUI = os.path.abspath(sys.argv[4]), os.path.abspath(sys.argv[5])
    SOURCE, WORK = os.path.abspath(sys.argv[6]), os.path.abspath(sys.argv[7])
    unittest.main(argv=[sys.argv[0], *sys.argv[8:]], verbosity=2)
