#!/usr/bin/env bash
# Runs the window tests of a GoogleTest program under an X server of their own. The run fails
# unless at least one test ran and none was skipped: a filter that matches nothing or a window
# that cannot open is a failure, not a green run.
# Usage: gtest_on_xvfb.sh PROGRAM FILTER     (exit 77: skipped, outside CI, without Xvfb)
set -u
program=$1 filter=$2
source "$(dirname "$0")/../missing.sh"
require_tools xvfb-run

output=$(timeout 300 xvfb-run -a -s "-screen 0 1024x768x24" \
  env OSTREL64_WINDOW_TESTS=1 OSTREL64_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy NO_AT_BRIDGE=1 \
  "$program" --gtest_filter="$filter" 2>&1)
code=$?
echo "$output"
[[ $code -eq 0 ]] || { echo "FAIL: $program exited $code"; exit 1; }
ran=$(grep -c '^\[       OK \]' <<<"$output")
if grep -q '^\[  SKIPPED \]' <<<"$output"; then
  echo "FAIL: a window test was skipped"
  exit 1
fi
((ran > 0)) || { echo "FAIL: no test matched $filter"; exit 1; }
echo "PASS: $ran window tests ran"
