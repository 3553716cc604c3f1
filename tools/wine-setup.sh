# The wine set-up of tools/test-windows: a fresh prefix, one persistent server
# for it, and the prefix booted and complete before any test starts. Sourced;
# every step that fails says which one and shows what wine printed.
#
#   wine_setup PREFIX LOG   makes PREFIX anew, starts its server (its process id
#                           in $wine_server_pid) and boots it; wine's output goes
#                           to LOG. Returns non-zero, with a message, on failure.
#   wine_stop               ends the server that wine_setup started.
#
# WINE64 and WINESERVER name wine's programs (default: Debian's in /usr/lib/wine);
# WINE_SETUP_WAIT is how long, in seconds, a step may take (default 120).

wine_setup_say() { echo "wine set-up: $*" >&2; }

# What wine printed for the step that failed, its last lines.
wine_setup_show_log() {
  [ -s "$1" ] || { wine_setup_say "(wine printed nothing)"; return 0; }
  wine_setup_say "wine's output ($1), its last lines:"
  tail -n 40 "$1" | sed 's/^/  | /' >&2
}

wine_setup_programs() {
  if [ -z "${WINESERVER:-}" ]; then
    WINESERVER=/usr/lib/wine/wineserver
    [ -x "$WINESERVER" ] || WINESERVER=wineserver
  fi
  if [ -z "${WINE64:-}" ]; then
    WINE64=/usr/lib/wine/wine64
    [ -x "$WINE64" ] || WINE64=wine64
  fi
}

wine_stop() {
  wine_setup_programs
  if [ -n "${wine_server_pid:-}" ]; then
    WINEPREFIX="$wine_setup_prefix" "$WINESERVER" -k >/dev/null 2>&1 || true
    wait "$wine_server_pid" 2>/dev/null || true
    wine_server_pid=
  fi
}

# A prefix is complete once wineboot has stamped its update and the system
# folder is there: until then a program started in it makes the prefix again.
wine_prefix_complete() {
  [ -f "$1/.update-timestamp" ] && [ -f "$1/system.reg" -o -d "$1/drive_c/windows/system32" ]
}

# The prefix's persistent server, in a session of its own: Ctrl-C on the run
# reaches it through wine_stop only. Its process id in $wine_server_pid.
wine_setup_server() {
  local prefix=$1 log=$2
  WINEPREFIX="$prefix" setsid "$WINESERVER" -f -p </dev/null >>"$log" 2>&1 &
  wine_server_pid=$!
  wine_setup_prefix=$prefix
  sleep 0.2
  wine_setup_server_alive "$log" "the wine server ($WINESERVER) ended at its start"
}

# Whether the server wine_setup_server started still runs; if not, says so
# (what) with its status and shows what wine printed.
wine_setup_server_alive() {
  local log=$1 what=$2 status=0
  kill -0 "$wine_server_pid" 2>/dev/null && return 0
  wait "$wine_server_pid" || status=$?
  wine_server_pid=
  wine_setup_say "$what, status $status"
  wine_setup_show_log "$log"
  return 1
}

# One wine program of the set-up, within limit seconds; when it fails, says
# which step (what) failed and how, and shows what wine printed.
wine_setup_step() {
  local prefix=$1 log=$2 limit=$3 what=$4 status=0
  shift 4
  # Its services hold the streams they inherit: a file, not a pipe.
  WINEPREFIX="$prefix" timeout "$limit" "$WINE64" "$@" </dev/null >>"$log" 2>&1 || status=$?
  [ "$status" = 0 ] && return 0
  if [ "$status" = 124 ]; then
    wine_setup_say "$what did not end within $limit s"
  else
    wine_setup_say "$what failed, status $status"
  fi
  wine_setup_show_log "$log"
  return 1
}

# One try: the server, then the first boot, then the wait for a complete
# prefix, then one boot of the complete prefix on a new server.
wine_setup_once() {
  local prefix=$1 log=$2 waited=0 limit=${WINE_SETUP_WAIT:-120}
  rm -rf "$prefix" || { wine_setup_say "cannot remove the old prefix $prefix"; return 1; }
  # The server starts in the prefix's folder: it must be there (empty) first.
  mkdir -p "$prefix" || { wine_setup_say "cannot make the folder $prefix"; return 1; }
  : >"$log" || { wine_setup_say "cannot write $log"; return 1; }
  wine_setup_server "$prefix" "$log" || return 1
  wine_setup_step "$prefix" "$log" "$limit" "wineboot --init" wineboot --init || return 1
  while ! wine_prefix_complete "$prefix"; do
    if [ "$waited" -ge $((limit * 10)) ]; then
      wine_setup_say "the prefix $prefix was not complete $limit s after wineboot --init ended"
      wine_setup_show_log "$log"
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  wine_setup_server_alive "$log" "the wine server ended during the first boot" || return 1
  # The first boot of a new prefix leaves two service managers running (two
  # boots ran at once), which then race each other for every driver started
  # later: starting one waits 10-50 s. A new server and one boot of the
  # complete prefix leave one.
  wine_stop
  wine_setup_server "$prefix" "$log" || return 1
  wine_setup_step "$prefix" "$log" "$limit" "the boot of the complete prefix" cmd /c exit
}

# A new machine's first boot sometimes fails where the second does not: one
# more try, on a prefix made anew.
wine_setup() {
  local prefix=$1 log=$2
  wine_setup_programs
  wine_setup_once "$prefix" "$log" && return 0
  wine_stop
  wine_setup_say "trying the prefix's first boot once more"
  mv -f "$log" "$log.first" 2>/dev/null || true
  wine_setup_once "$prefix" "$log" && return 0
  wine_stop
  wine_setup_say "the prefix $prefix could not be made; see $log.first and $log"
  return 1
}
