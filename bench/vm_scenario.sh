#!/bin/bash
# What one boot of the test machine runs for zrcart-vm-bench, in a chroot of
# the host's own system: the host's zrcart against the cart on the guest's
# USB host controller: an 8 MiB ROM write and a ROM read of $size bytes,
# each without --queue and with it in turn, $runs times, and before each the
# same command moving no block; then, with a second cart plugged in, the
# read of both at once with --all, $runs times. Each run leaves NAME-RUN.rc, .err and .time
# ("wall user system", seconds) in the scratch folder, and NAME-RUN.status,
# the cart's server's counters with the start of each transfer timed.
set -u
scratch=$1
# shellcheck source=/dev/null
. "$scratch/params"   # zrcart=..., size=..., runs=...
cd "$scratch" || exit 1
TIMEFORMAT='%3R %3U %3S'

n=0
ctl() {
  n=$((n + 1))
  echo "$*" > "ctl/b$n.tmp" && mv "ctl/b$n.tmp" "ctl/b$n.req"
  for _ in $(seq 400); do
    if [ -e "ctl/b$n.ack" ]; then cat "ctl/b$n.ack"; return 0; fi
    sleep 0.05
  done
  echo "no answer to '$*'" >&2
  return 1
}
measure() {
  local name=$1
  shift
  { time "$@" > /dev/null 2> "$name.err"; } 2> "$name.time"
  echo $? > "$name.rc"
}
for _ in $(seq 400); do
  grep -qs 03eb /sys/bus/usb/devices/*/idVendor && break
  sleep 0.05
done

# The files on the guest's own memory, away from the shared folder's cost,
# and one run first that only loads the program and its libraries.
cp image.bin /tmp/image.bin
: > /tmp/empty.bin
"$zrcart" read rom --size 0 -o /tmp/none.bin > /dev/null 2>&1
for run in $(seq "$runs"); do
  for op in read write; do
    for mode in plain queued; do
      q=()
      [ "$mode" = queued ] && q=(--queue)
      # What a process costs beside its blocks: the same command moving none.
      rm -f /tmp/none.bin /tmp/dump.bin
      if [ "$op" = read ]; then
        measure "$mode-$op-none-$run" "$zrcart" "${q[@]}" read rom --size 0 -o /tmp/none.bin
      else
        measure "$mode-$op-none-$run" "$zrcart" "${q[@]}" write sram /tmp/empty.bin --verify=none --no-backup
        # Each write onto a blank chip, erased at once by the cart's server.
        ctl blank-rom > /dev/null
      fi
      ctl time-ins > /dev/null
      if [ "$op" = read ]; then
        measure "$mode-$op-$run" "$zrcart" "${q[@]}" read rom --size "$size" -o /tmp/dump.bin
      else
        measure "$mode-$op-$run" "$zrcart" "${q[@]}" write rom /tmp/image.bin --verify=none
      fi
      ctl status > "$mode-$op-$run.status"
    done
  done
done

# Two carts at once on the same controller: the second one plugged beside
# the first, both read by one zrcart --all, each cart's transfers timed.
ctl cart2 plug > /dev/null
for _ in $(seq 400); do
  [ "$(grep -ls 03eb /sys/bus/usb/devices/*/idVendor | wc -l)" -ge 2 ] && break
  sleep 0.05
done
for run in $(seq "$runs"); do
  rm -rf /tmp/all /tmp/all-none
  measure "all-read-none-$run" "$zrcart" --all read rom --size 0 -o /tmp/all-none/
  ctl time-ins > /dev/null
  ctl cart2 time-ins > /dev/null
  measure "all-read-$run" "$zrcart" --all read rom --size "$size" -o /tmp/all/
  ctl status > "all-read-$run.status"
  ctl cart2 status > "all-read-$run.status2"
done
exit 0
