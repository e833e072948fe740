#!/usr/bin/env bash
# The program end to end under Xvfb with the dummy sound driver: it opens its window, is closed
# through the window manager's close message, exits 0 and writes its configuration. In demo mode
# it starts the demo cartridge from the command line and the window must show the demo's colours
# (those of the runner's picture of the same cartridge when the runner is built).
# Usage: window_test.sh PROGRAM XCLOSE BUILD_DIR idle|demo     (exit 77: skipped)
set -euo pipefail
program=$1 xclose=$2 build=$3 mode=$4

source "$(dirname "$0")/../missing.sh"
require_tools xvfb-run xdotool import convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config SDL_AUDIODRIVER=dummy OSTREL64_NO_DIALOGS=1 NO_AT_BRIDGE=1
window_helpers=$(cd "$(dirname "$0")" && pwd)/await_window.sh
export window_helpers
settings=$XDG_CONFIG_HOME/Ostrel64
mkdir -p "$settings"
rom=()
if [[ $mode == demo ]]; then
  [[ -f $build/demo.z64 && -f $build/pifboot.bin ]] ||
    missing "$build/demo.z64 or $build/pifboot.bin is not built"
  printf '[Configuration]\nemu.config.pif_path=%s\n' "$build/pifboot.bin" >"$settings/Ostrel64.cfg"
  rom=("$build/demo.z64")
fi

# Inside the X server: start, wait for the window, let it run, take a screenshot, close it.
cat >"$work/session.sh" <<'SESSION'
set -u
program=$1 xclose=$2 work=$3; shift 3
source "$window_helpers"
"$program" "$@" >"$work/stdout" 2>"$work/stderr" &
pid=$!
await_window "$pid" "$work/stdout" "$work/stderr" || exit 1
sleep 3
# A cartridge's picture comes with its first frames, later on a busy machine: up to 20 s more for
# anything but black below the menu bar.
for _ in $(seq 20); do
  import -window root "$work/shot.png"
  (($# == 0)) && break
  lit=$(convert "$work/shot.png" -crop 640x400+0+100 -colorspace Gray -format '%[fx:mean > 0.01]' info:)
  ((lit)) && break
  sleep 1
done
windows=$(xdotool search --name '^Ostrel64$' 2>/dev/null || true)
for w in $windows; do
  eval "$(xdotool getwindowgeometry --shell "$w")"
  ((HEIGHT > 100)) && echo "$HEIGHT" >"$work/window_height"
done
for w in $windows; do "$xclose" "$w"; done
for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "the program did not exit after the close message"; kill -9 "$pid"; exit 1; fi
wait "$pid"
echo "exit=$?" >"$work/exit"
SESSION
timeout 90 xvfb-run -a -s "-screen 0 1024x768x24" \
  bash "$work/session.sh" "$program" "$xclose" "$work" ${rom[@]+"${rom[@]}"}
cat "$work/stderr" >&2 || true

status=$(cat "$work/exit" 2>/dev/null || echo "exit=none")
[[ $status == exit=0 ]] || { echo "FAIL: program $status"; exit 1; }
grep -q '^emu.config.window_scale=' "$settings/Ostrel64.cfg" ||
  { echo "FAIL: configuration not written"; exit 1; }
[[ -d $settings/Saves && -d $settings/States ]] || { echo "FAIL: settings folders missing"; exit 1; }
[[ $mode == demo ]] || { echo "PASS: window opened, closed, exit 0, configuration written"; exit 0; }
grep -q '^emu.config.pif_path=' "$settings/Ostrel64.cfg" ||
  { echo "FAIL: the PIF ROM path was not kept"; exit 1; }

# The picture's signature in percent of its pixels: near black, near white, and saturated colour.
# The demo moves, so the window and the runner are compared by these shares, not pixel by pixel.
signature() {
  local spec
  for spec in "-colorspace Gray -threshold 6% -negate" "-colorspace Gray -threshold 94%" \
    "-colorspace HSL -channel G -separate +channel -threshold 30%"; do
    # shellcheck disable=SC2086
    convert "$1" $spec -format "%[fx:round(mean*100)] " info:
  done
}
# The client area: the whole window less the menu bar above it, 640 x 480 at the default scale.
read -r window_height <"$work/window_height"
convert "$work/shot.png" -crop "640x480+0+$((window_height - 480))" +repage "$work/client.png"
read -r black white colour <<<"$(signature "$work/client.png")"
echo "window: ${black}% black, ${white}% white, ${colour}% colour"
if [[ -x $build/romrun ]]; then
  "$build/romrun" --pif "$build/pifboot.bin" --rom "$build/demo.z64" --frames 180 \
    --png "$work/reference.png" >/dev/null
  read -r ref_black ref_white ref_colour <<<"$(signature "$work/reference.png")"
  echo "runner: ${ref_black}% black, ${ref_white}% white, ${ref_colour}% colour"
  for pair in "$black $ref_black" "$white $ref_white" "$colour $ref_colour"; do
    read -r got want <<<"$pair"
    ((got - want <= 6 && want - got <= 6)) ||
      { echo "FAIL: the window does not show the runner's picture of the demo"; exit 1; }
  done
  echo "PASS: the window shows the demo's picture"
else
  ((colour >= 20 && white >= 2)) || { echo "FAIL: the window shows no pattern"; exit 1; }
  echo "PASS: the window shows a coloured pattern with text"
fi
