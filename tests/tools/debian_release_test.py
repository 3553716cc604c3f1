#!/usr/bin/env python3
"""The apt sources that tools/debian-release.sh gives for a release: the
machine's Debian archive (one-line and deb822 lists alike) with its suites
renamed, another vendor's lists left out, Debian's own archive when the
machine names none. apt reads lists from a folder of the test's own
(APT_CONFIG).

Usage: debian_release_test.py TOOLS/debian-release.sh
"""
import os
import subprocess
import sys
import tempfile

LIB = sys.argv[1]
KEY = "/usr/share/keyrings/debian-archive-keyring.gpg"


def own_release():
    with open("/etc/os-release") as f:
        for line in f:
            if line.startswith("VERSION_CODENAME="):
                return line.split("=", 1)[1].strip().strip('"')
    raise SystemExit("FAIL: /etc/os-release names no VERSION_CODENAME")


OWN = own_release()


def stanza(types, uri, suites, comps="main", signed=KEY):
    text = f"Types: {types}\nURIs: {uri}\nSuites: {suites}\nComponents: {comps}\n"
    return text + (f"Signed-By: {signed}\n" if signed else "")


def sources(files, args):
    """release_sources ARGS with FILES (name -> text) as apt's lists."""
    with tempfile.TemporaryDirectory() as tmp:
        parts = os.path.join(tmp, "sources.list.d")
        os.mkdir(parts)
        for name, text in files.items():
            path = os.path.join(tmp, name) if name == "sources.list" else os.path.join(parts, name)
            with open(path, "w") as f:
                f.write(text)
        conf = os.path.join(tmp, "apt.conf")
        with open(conf, "w") as f:
            f.write(f'Dir::Etc::sourcelist "{tmp}/sources.list";\nDir::Etc::sourceparts "{parts}";\n')
        env = dict(os.environ, APT_CONFIG=conf)
        run = subprocess.run(["bash", "-c", 'set -euo pipefail; . "$0"; release_sources "$@"', LIB, *args],
                             env=env, capture_output=True, text=True, timeout=30)
        if run.returncode != 0:
            return f"(status {run.returncode}: {run.stderr.strip()})"
        return run.stdout


deb822 = (
    f"Types: deb\n# a mirror's note\nURIs: http://mirror.example/debian\n"
    f"Suites: {OWN} {OWN}-updates\nComponents: main contrib\nSigned-By: {KEY}\n\n"
    f"Types: deb\nURIs: http://mirror.example/debian-security\nSuites: {OWN}-security\n"
    f"Components: main\nSigned-By: {KEY}\n\n"
    f"Types: deb\nURIs: http://vendor.example/apt\nSuites: nodistro\nComponents: main\n")
fallback = (stanza("deb", "http://deb.debian.org/debian", "trixie trixie-updates") + "\n" +
            stanza("deb", "http://deb.debian.org/debian-security", "trixie-security"))

CASES = [
    ("deb822: Debian's suites renamed, another vendor's list left out",
     {"debian.sources": deb822}, ["deb", "trixie"],
     stanza("deb", "http://mirror.example/debian", "trixie trixie-updates", "main contrib") + "\n" +
     stanza("deb", "http://mirror.example/debian-security", "trixie-security")),
    ("the machine's own release when none is named, as source lists",
     {"debian.sources": deb822}, ["deb-src"],
     stanza("deb-src", "http://mirror.example/debian", f"{OWN} {OWN}-updates", "main contrib") + "\n" +
     stanza("deb-src", "http://mirror.example/debian-security", f"{OWN}-security")),
    ("one-line lists, with and without options; a vendor's suite that holds the release's name",
     {"sources.list": f"deb [arch=amd64 signed-by={KEY}] http://mirror.example/debian {OWN} main\n"
                      f"# deb http://old.example/debian {OWN} main\n"
                      f"deb http://mirror.example/debian {OWN}-updates main\n",
      "vendor.list": f"deb http://vendor.example/apt cloud-sdk-{OWN} main\n"},
     ["deb", "trixie"],
     stanza("deb", "http://mirror.example/debian", "trixie", signed=KEY) + "\n" +
     stanza("deb", "http://mirror.example/debian", "trixie-updates", signed="")),
    ("a list that is switched off is left out",
     {"debian.sources": f"Enabled: no\n{stanza('deb', 'http://mirror.example/debian', OWN)}"},
     ["deb", "trixie"], fallback),
    ("no Debian list at all: Debian's own archive",
     {}, ["deb", "trixie"], fallback),
]

failures = 0
for name, files, args, want in CASES:
    got = sources(files, args)
    if got != want:
        failures += 1
        print(f"FAIL: {name}:\n--- got\n{got}--- want\n{want}")
print(f"{len(CASES) - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
