#!/usr/bin/env bash
# The program started a second before its X server, as from a desktop session that is still
# coming up: it must wait for the server, open its window, and exit 0 when the window is closed.
# Usage: late_server_test.sh PROGRAM XCLOSE     (exit 77: skipped, outside CI)
set -euo pipefail
program=$1 xclose=$2

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../missing.sh"
require_tools Xvfb xdotool
source "$here/await_window.sh"

work=$(mktemp -d)
server=
finish() {
  if [[ -n $server ]]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT

# A display number with neither a server's lock file nor its socket.
free=400
while [[ -e /tmp/.X$free-lock || -e /tmp/.X11-unix/X$free ]]; do free=$((free + 1)); done
export DISPLAY=:$free XDG_CONFIG_HOME=$work/config SDL_AUDIODRIVER=dummy OSTREL64_NO_DIALOGS=1 \
  NO_AT_BRIDGE=1

"$program" >"$work/stdout" 2>"$work/stderr" &
pid=$!
sleep 1
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
server=$!
if ! await_window "$pid" "$work/stdout" "$work/stderr"; then
  echo "FAIL: no window once the X server came up a second after the program"
  exit 1
fi
# The top-level window and the one Allegro draws in take their titles one after the other.
sleep 1
for w in $(xdotool search --name '^Ostrel64$'); do "$xclose" "$w"; done
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  kill -9 "$pid"
  echo "FAIL: the program did not exit after the close message"
  exit 1
fi
status=0
wait "$pid" || status=$?
((status == 0)) || { sed 's/^/  | /' "$work/stderr"; echo "FAIL: the program exited $status"; exit 1; }
echo "PASS: the window opened on an X server that came up after the program, closed, exit 0"
