#!/usr/bin/env bash
# Runs the window tests of a GoogleTest program under an X server of their own. The run fails
# unless at least one test ran: a filter that matches nothing or a window that cannot open is a
# failure, not a green run. Under CI=true a skipped test fails it too.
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
((ran > 0)) || { echo "FAIL: no test of $filter ran"; exit 1; }
if grep -q '^\[  SKIPPED \]' <<<"$output"; then
  if [[ ${CI:-} == true ]]; then
    echo "FAIL: a window test was skipped (under CI=true nothing is)"
    exit 1
  fi
  echo "$ran window tests ran, some were skipped (listed above)"
  exit 0
fi
echo "PASS: $ran window tests ran"
