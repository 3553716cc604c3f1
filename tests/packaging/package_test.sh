#!/usr/bin/env bash
# Builds the Debian package (tools/build-deb: lintian clean), checks what it
# holds, installs it on this machine, runs the installed programs, and removes
# it again. Refuses to start when zrcart is installed already, so that the
# machine is left as it was found.
# Usage: package_test.sh SOURCE_DIR
set -euo pipefail
src=$(realpath "$1")
expected="$src/tests/packaging/contents.txt"

installed() { dpkg-query -W -f='${Status}' zrcart 2>/dev/null | grep -q 'installed'; }
if installed; then
    echo "FAIL: zrcart is installed on this machine already; remove it (dpkg -r zrcart) to run this test" >&2
    exit 1
fi
[ "$(id -u)" -eq 0 ] || { echo "FAIL: installing the package needs root" >&2; exit 1; }

deb=$("$src/tools/build-deb" | tail -1)
echo "built $deb"

# Its files and nothing else (folders left out).
diff -u "$expected" <(dpkg -c "$deb" | awk '$1 !~ /^d/ { print substr($6, 2) }') ||
    { echo "FAIL: the package's contents differ from $expected" >&2; exit 1; }
dpkg-deb -f "$deb" Recommends | grep -qx 'qt6-wayland' || { echo "FAIL: no Recommends: qt6-wayland" >&2; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libusb-1.0-0' || { echo "FAIL: Depends lacks libusb (shlibs)" >&2; exit 1; }

trap 'dpkg --purge zrcart >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb"

out=$(/usr/bin/zrcart --simulate detect 2>&1)
echo "$out"
grep -qx 'ZR USB FLASH Cart is present!' <<<"$out" || { echo "FAIL: the installed zrcart did not detect the simulated cart" >&2; exit 1; }
(cd / && PATH=/usr/bin:/bin zrcart --version) | grep -q '^zrcart [0-9]' || { echo "FAIL: zrcart --version" >&2; exit 1; }
/usr/bin/zrcart-gui --version | grep -q '^zrcart-gui [0-9]' || { echo "FAIL: zrcart-gui --version" >&2; exit 1; }
for page in zrcart zrcart-gui; do
    man -w "$page" | grep -q "/usr/share/man/man1/$page.1.gz" || { echo "FAIL: man finds no $page page" >&2; exit 1; }
done
# bash-completion finds the completion by the command's name, as it does on Tab.
bash -c 'source /usr/share/bash-completion/bash_completion; __load_completion zrcart && __load_completion zrcart-gui &&
         complete -p zrcart zrcart-gui' | grep -c '^complete -F' | grep -qx 2 ||
    { echo "FAIL: bash-completion does not load the installed completion" >&2; exit 1; }

dpkg --purge zrcart
trap - EXIT
if installed || [ -e /usr/bin/zrcart ] || [ -e /usr/lib/udev/rules.d/60-zrcart.rules ]; then
    echo "FAIL: the package left files behind" >&2
    exit 1
fi
echo "package built, installed, run and removed"
