#!/usr/bin/env bash
# The program's menus end to end under Xvfb, with real clicks on the menu bar: settings changed
# through the menus are written at exit and survive a restart; a recent file starts from the
# File menu. In demo mode the demo cartridge is started from File > Recent Files, paused, reset,
# saved to and loaded from state slot 3 (when save states are built), and given a Rumble Pak on
# port 1 before File > Exit.
# Usage: menus_test.sh PROGRAM BUILD_DIR idle|demo     (exit 77: skipped)
# Menu positions are those of the stock GTK theme with the window at the screen's corner.
set -euo pipefail
program=$1 build=$2 mode=$3

source "$(dirname "$0")/../missing.sh"
require_tools xvfb-run xdotool import convert compare
if [[ $mode == demo && (! -f $build/demo.z64 || ! -f $build/pifboot.bin) ]]; then
  missing "$build/demo.z64 or $build/pifboot.bin is not built"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config SDL_AUDIODRIVER=dummy OSTREL64_NO_DIALOGS=1 NO_AT_BRIDGE=1
window_helpers=$(cd "$(dirname "$0")" && pwd)/await_window.sh
export window_helpers
settings=$XDG_CONFIG_HOME/Ostrel64
config=$settings/Ostrel64.cfg
mkdir -p "$settings"
if [[ $mode == demo ]]; then
  printf '[Configuration]\nemu.config.pif_path=%s\nrecent0=%s\n' "$build/pifboot.bin" \
    "$build/demo.z64" >"$config"
else
  printf '[Configuration]\nrecent0=%s\n' "$work/missing.z64" >"$config"
fi

cat >"$work/session.sh" <<'SESSION'
set -u
program=$1 work=$2 mode=$3
click() { xdotool mousemove "$1" "$2" click 1; sleep 1.0; }
hover() { xdotool mousemove "$(($1 - 4))" "$(($2 - 4))"; sleep 0.2; xdotool mousemove "$1" "$2"; sleep 1.4; }
source "$window_helpers"
start() {
  "$program" >"$work/stdout.$1" 2>"$work/stderr.$1" &
  pid=$!
  await_window "$pid" "$work/stdout.$1" "$work/stderr.$1" ||
    { echo "exit=no window" >"$work/exit.$1"; exit 1; }
  sleep 3
}
finish() {
  click 19 12; click 44 215                        # File > Exit
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "exit=hung" >"$work/exit.$1"; kill -9 "$pid"; return; fi
  wait "$pid"
  echo "exit=$?" >"$work/exit.$1"
}

start 1
click 19 12; hover 70 189; click 260 189           # File > Recent Files > first
if [[ $mode == demo ]]; then
  sleep 2
  import -window root "$work/running1.png"; sleep 0.5; import -window root "$work/running2.png"
  click 66 12; click 86 37                         # Game > Pause
  import -window root "$work/paused.png"; sleep 1.5; import -window root "$work/paused2.png"
  click 66 12; click 86 62                         # Game > Reset
  click 19 12; hover 61 88; click 255 138          # File > Save slot > Slot 3
  click 19 12; click 65 113                        # File > Save State
  click 19 12; hover 61 138; click 255 188         # File > Load slot > Slot 3
  click 19 12; click 65 163                        # File > Load State
  click 128 12; hover 142 214; click 345 315       # Settings > Port 1 > Rumble PAK
fi
click 128 12; click 155 340                        # Settings > Show FPS
click 128 12; hover 142 239; click 330 264         # Settings > Port 2 > Joypad
finish 1
start 2
finish 2
SESSION
timeout 200 xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/session.sh" "$program" "$work" "$mode"
cat "$work"/stderr.* >&2 || true

fail() { echo "FAIL: $*"; exit 1; }
for run in 1 2; do
  status=$(cat "$work/exit.$run" 2>/dev/null || echo "exit=none")
  [[ $status == exit=0 ]] || fail "run $run ended with $status"
done
value() { grep "^$1=" "$config" | cut -d= -f2-; }
[[ $(value emu.config.show_fps) == 1 ]] || fail "Show FPS did not survive the restart"
[[ $(value Port1Status) == 1 ]] || fail "port 2's Joypad did not survive the restart"
[[ $(grep -c = "$config") -ge 312 ]] || fail "the configuration is incomplete"
if [[ $mode == idle ]]; then
  grep -q "PIF ROM" "$work/stderr.1" || fail "the recent file was not opened from the menu"
  echo "PASS: menu clicks changed the settings, written at exit and kept over a restart"
  exit 0
fi
[[ $(value Port0Pak) == 2 ]] || fail "port 1's Rumble PAK was not kept"
[[ $(value recent0) == "$build/demo.z64" ]] || fail "the recent list changed"
! grep -q "^Error" "$work/stderr.1" || fail "the demo reported an error"
mean=$(convert "$work/paused.png" -crop 640x480+0+25 +repage -colorspace gray -format '%[fx:mean]' info:)
awk -v m="$mean" 'BEGIN { exit !(m > 0.01) }' || fail "the paused demo shows nothing"
# Pixels that differ between two screenshots of the picture below the menu bar.
differing() {
  local shot
  for shot in "$1" "$2"; do
    convert "$work/$shot.png" -crop 640x480+0+25 +repage "$work/$shot.crop.png"
  done
  compare -metric AE "$work/$1.crop.png" "$work/$2.crop.png" null: 2>&1 || true
}
moved=$(differing running1 running2)
held=$(differing paused paused2)
echo "running: $moved pixels changed in half a second; paused: $held in one and a half"
((moved > 0)) || fail "the running demo's picture did not move"
((held == 0)) || fail "Game > Pause did not hold the picture ($held pixels changed)"
# Slot 3 is the file numbered 2. A program with the save-state stand-in writes none.
if grep -q "save.bin" "$program"; then
  [[ -s $settings/States/demo.st2 ]] || fail "File > Save State wrote no slot 3 file"
fi
echo "PASS: the demo started from the menu, held its picture while paused, reset, took a Rumble"\
  "Pak; settings kept"
