#!/bin/bash
# The scenario one boot of the test machine runs, in a chroot of the host's
# own system: the host's zrcart build against the cart on the guest's USB
# host controller. Each step leaves NAME.out, NAME.err, NAME.rc and NAME.ms
# (wall time) in the scratch folder for the host to check; requests to the
# cart (unplug, plug, hold, stall, save, blank-rom) go through scratch/ctl.
set -u
scratch=$1
# shellcheck source=/dev/null
. "$scratch/params"   # zrcart=..., window=..., erase_ms=...
cd "$scratch" || exit 1
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
step() {
  local name=$1 t0
  shift
  t0=$(now_ms)
  "$@" > "$name.out" 2> "$name.err"
  echo $? > "$name.rc"
  echo $(( $(now_ms) - t0 )) > "$name.ms"
}
n=0
ctl() {
  n=$((n + 1))  # requests are named s1, s2, ...; the window names its own
  echo "$*" > "ctl/s$n.tmp" && mv "ctl/s$n.tmp" "ctl/s$n.req"
  for _ in $(seq 400); do
    if [ -e "ctl/s$n.ack" ]; then cat "ctl/s$n.ack"; return 0; fi
    sleep 0.05
  done
  echo "no answer to '$*'" >&2
  return 1
}
cart_present() {
  local d
  for d in /sys/bus/usb/devices/*; do
    [ "$(cat "$d/idVendor" 2>/dev/null)" = 03eb ] && [ "$(cat "$d/idProduct" 2>/dev/null)" = 0004 ] && return 0
  done
  return 1
}
# How many carts the guest's kernel lists.
cart_count() {
  local d c=0
  for d in /sys/bus/usb/devices/*; do
    [ "$(cat "$d/idVendor" 2>/dev/null)" = 03eb ] && [ "$(cat "$d/idProduct" 2>/dev/null)" = 0004 ] && c=$((c + 1))
  done
  echo "$c"
}
# wait_carts N: up to 20 s for the guest's kernel to list N carts.
wait_carts() {
  for _ in $(seq 400); do
    [ "$(cart_count)" = "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
# wait_cart present|gone: up to 20 s for the guest's kernel to see it so.
wait_cart() {
  for _ in $(seq 400); do
    if cart_present; then [ "$1" = present ] && return 0; else [ "$1" = gone ] && return 0; fi
    sleep 0.05
  done
  return 1
}

wait_cart present; echo $? > enumerated.rc
step detect "$zrcart" detect

# Dumps and writes; the host compares them with the cart's memory. The q-
# steps do the same with each command and its block queued back to back
# (--queue), and the host also holds their lines and exit status to the
# step's without it.
step read-sram "$zrcart" read sram --size 32768 -o sram.bin
step q-read-sram "$zrcart" --queue read sram --size 32768 -o q-sram.bin
step write-sram "$zrcart" write sram sram-in.bin --verify --no-backup
step read-sram-back "$zrcart" read sram --size 32768 -o sram-back.bin
step read-rom-1 "$zrcart" read rom --size 2048 -o rom-1.bin
ctl time-ins > /dev/null
step read-rom "$zrcart" read rom --size 1048576 -o rom.bin
ctl status > read-rom.status
ctl time-ins > /dev/null
step q-read-rom "$zrcart" --queue read rom --size 1048576 -o q-rom.bin
ctl status > q-read-rom.status
ctl status > erase-before.status
step erase-rom "$zrcart" erase rom
ctl status > erase-rom.status
# The host compares the whole ROM itself; a read-back of the 8 MiB would add
# about 14 s a controller here.
step write-rom "$zrcart" write rom rom-in.bin --no-verify
step read-rom-back "$zrcart" read rom --size 131072 -o rom-back.bin
# The cart's memories as the writes above left them; then other images,
# queued, the ROM onto a blank chip (erased at once by the cart's server).
# The host compares the cart's memories after these with them.
ctl save written > save.ctl
step q-write-sram "$zrcart" --queue write sram q-sram-in.bin --verify --no-backup
ctl blank-rom > blank-rom.ctl
step q-write-rom "$zrcart" --queue write rom q-rom-in.bin --no-verify
ctl save queued-written > q-save.ctl

# A transfer that never completes: the cart NAKs the echo's read for ever.
ctl hold in > hold.ctl
step hold "$zrcart" --timeout=1 detect
ctl status > hold.status
step after-hold "$zrcart" detect

# A stall on the IN endpoint, cleared by the host.
ctl stall in > stall.ctl
step stall "$zrcart" detect
ctl status > stall.status
step after-stall "$zrcart" detect

# The same two faults with the exchanges queued.
ctl hold in > q-hold.ctl
step q-hold "$zrcart" --queue --timeout=1 detect
ctl status > q-hold.status
step q-after-hold "$zrcart" --queue detect
ctl stall in > q-stall.ctl
step q-stall "$zrcart" --queue detect
ctl status > q-stall.status
step q-after-stall "$zrcart" --queue detect

# Unplugged while a block read is pending.
ctl unplug-at-in 6 > unplug.ctl
step unplug "$zrcart" read rom --size 1048576 -o cut.bin
wait_cart gone; echo $? > gone.rc
step unplugged-detect "$zrcart" detect

# Plugged in again: a new process finds it after the new enumeration.
ctl plug > plug.ctl
wait_cart present; echo $? > replugged.rc
step replug-detect "$zrcart" detect

# The window, whose libusb context lives on across the re-plug: it sees the
# cart come back only through udev's events, so udevd runs from here on.
/lib/systemd/systemd-udevd --daemon > udevd.log 2>&1
udevadm trigger > /dev/null 2>&1
udevadm settle --timeout=20
step window env QT_QPA_PLATFORM=offscreen "$window" "$scratch"
ctl status > final.status

# Two carts on the one controller, both at once: the second one plugged in
# beside the first, a dump and a write of each in one process (the host
# compares them with each cart's memory), then the station over both in turn.
ctl cart2 plug > plug2.ctl
wait_carts 2; echo $? > two-carts.rc
step all-read "$zrcart" --all --json read rom --size 1048576 -o all/
step all-write "$zrcart" --all write sram all-sram-in.bin --verify --no-backup
ctl save all-written > all-save.ctl
ctl cart2 save all-written-2 > all-save-2.ctl
# The station: the first cart alone, written; it goes and the second one
# comes; the station writes that one and ends at two.
ctl cart2 unplug > unplug2.ctl
wait_carts 1; echo $? > station-one.rc
t0=$(now_ms)
"$zrcart" --wait=2 write sram station-in.bin --verify --no-backup > station.out 2> station.err &
station=$!
for _ in $(seq 600); do grep -qs "zrcart: cart 1: " station.err && break; sleep 0.05; done
ctl unplug > station-unplug.ctl
ctl cart2 plug > station-plug.ctl
for _ in $(seq 1200); do kill -0 "$station" 2> /dev/null || break; sleep 0.05; done
kill "$station" 2> /dev/null
wait "$station"; echo $? > station.rc
echo $(( $(now_ms) - t0 )) > station.ms
ctl save station-written > station-save.ctl
ctl cart2 save station-written-2 > station-save-2.ctl
# What the guest's kernel said about the cart coming and going.
dmesg > dmesg.log
exit 0
