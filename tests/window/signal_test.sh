#!/usr/bin/env bash
# The program under Xvfb running the demo cartridge is stopped by a signal (SIGTERM as a service
# manager or logout sends, SIGINT as Ctrl+C does): it must close as the window's close button
# does, with exit status 0, the cartridge's save files and the configuration written.
# Usage: signal_test.sh PROGRAM BUILD_DIR     (exit 77: skipped, outside CI)
set -euo pipefail
program=$1 build=$2

source "$(dirname "$0")/../missing.sh"
require_tools xvfb-run xdotool
[[ -f $build/demo.z64 && -f $build/pifboot.bin ]] ||
  missing "$build/demo.z64 or $build/pifboot.bin is not built"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy OSTREL64_NO_DIALOGS=1 NO_AT_BRIDGE=1
window_helpers=$(cd "$(dirname "$0")" && pwd)/await_window.sh
export window_helpers

# Inside the X server: start, wait for the window, let the demo run, send the signal, wait.
cat >"$work/session.sh" <<'SESSION'
set -u
program=$1 signal=$2 work=$3; shift 3
source "$window_helpers"
"$program" "$@" >"$work/stdout" 2>"$work/stderr" &
pid=$!
await_window "$pid" "$work/stdout" "$work/stderr" || { echo "exit=no window" >"$work/exit"; exit 1; }
sleep 2
kill -"$signal" "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "still running 10 s after SIG$signal"; kill -9 "$pid"; fi
wait "$pid"
echo "exit=$?" >"$work/exit"
SESSION

for signal in TERM INT; do
  export XDG_CONFIG_HOME=$work/$signal
  settings=$XDG_CONFIG_HOME/Ostrel64
  mkdir -p "$settings"
  printf '[Configuration]\nemu.config.pif_path=%s\n' "$build/pifboot.bin" >"$settings/Ostrel64.cfg"
  rm -f "$work/exit"
  timeout 90 xvfb-run -a -s "-screen 0 1024x768x24" \
    bash "$work/session.sh" "$program" "$signal" "$work" "$build/demo.z64"
  status=$(cat "$work/exit" 2>/dev/null || echo "exit=none")
  [[ $status == exit=0 ]] || { cat "$work/stderr" >&2; echo "FAIL: after SIG$signal the program $status"; exit 1; }
  grep -q '^emu.config.window_scale=' "$settings/Ostrel64.cfg" ||
    { echo "FAIL: after SIG$signal the configuration was not written"; exit 1; }
  [[ -f $settings/Saves/demo.erm && -f $settings/Saves/demo.mp0 ]] ||
    { ls -l "$settings/Saves" >&2; echo "FAIL: after SIG$signal the save files were not written"; exit 1; }
  echo "SIG$signal: exit 0, save files and configuration written"
done
echo "PASS"
