#!/usr/bin/env bash
# The program where no window can open: on an X display that no server answers, and with no
# DISPLAY at all. It must say on stderr what failed and on which display, exit non-zero, start no
# cartridge and leave the settings folder as it was, configuration file byte for byte.
# Usage: no_display_test.sh PROGRAM BUILD_DIR
set -euo pipefail
program=$1 build=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy OSTREL64_NO_DIALOGS=1 NO_AT_BRIDGE=1

# A display number with neither a server's lock file nor its socket.
free=400
while [[ -e /tmp/.X$free-lock || -e /tmp/.X11-unix/X$free ]]; do free=$((free + 1)); done

# The configuration names the PIF ROM, so that a cartridge on the command line would start.
rom=$work/none.z64
[[ -f $build/demo.z64 ]] && rom=$build/demo.z64
failures=0
# case name | DISPLAY ("-" unset) | what stderr must name
while IFS='|' read -r name display expected; do
  export XDG_CONFIG_HOME=$work/$name
  settings=$XDG_CONFIG_HOME/Ostrel64
  mkdir -p "$settings"
  printf '[Configuration]\nemu.config.pif_path=%s\nemu.config.window_scale=3\n' \
    "$build/pifboot.bin" >"$settings/Ostrel64.cfg"
  cp "$settings/Ostrel64.cfg" "$work/$name.before"
  if [[ $display == - ]]; then
    env_display=(env -u DISPLAY)
  else
    env_display=(env DISPLAY="$display")
  fi
  status=0
  timeout 60 "${env_display[@]}" "$program" "$rom" >"$work/$name.out" 2>"$work/$name.err" ||
    status=$?
  problems=()
  ((status != 0 && status != 124)) || problems+=("exit status $status")
  grep -qF "Unable to create emu.display" "$work/$name.err" ||
    problems+=("stderr does not say what failed")
  grep -qF -- "$expected" "$work/$name.err" || problems+=("stderr does not name $expected")
  cmp -s "$settings/Ostrel64.cfg" "$work/$name.before" || problems+=("the configuration changed")
  [[ $(ls -A "$settings") == Ostrel64.cfg ]] ||
    problems+=("the settings folder changed: $(ls -A "$settings" | xargs)")
  if ((${#problems[@]})); then
    failures=$((failures + 1))
    echo "FAIL: $name:"
    printf '    %s\n' "${problems[@]}"
    echo "  stdout:"; sed 's/^/  | /' "$work/$name.out"
    echo "  stderr:"; sed 's/^/  | /' "$work/$name.err"
  else
    echo "$name: exit $status; stderr: $(head -1 "$work/$name.err")"
  fi
done <<CASES
no_server|:$free|":$free"
unset|-|DISPLAY is not set
CASES
((failures == 0)) || exit 1
echo "PASS: without a window the program says why on stderr, exits non-zero, keeps the settings"
