#!/usr/bin/env bash
# Runs one case of player_at_spi.py the way a person's desktop has it: a real
# X server (Xvfb), a session bus and the accessibility bus that screen
# readers and test drivers talk to.
#   run_under_x.sh PLAYER TOOL CASE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
# A loaded machine may take a while to start it.
for _ in $(seq 600); do [ -s "$work/display" ] && break; kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# Nothing of the machine's desktop: no program is registered for any file.
mkdir -p "$work/home" "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
# (The player's own data folders are set by the script: the buses need theirs.)
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
unset BROWSER XDG_CURRENT_DESKTOP DESKTOP_SESSION
export QUENLO_WORK="$work"
exec 3>&-
dbus-run-session -- /usr/bin/python3 "$here/player_at_spi.py" "$@"
