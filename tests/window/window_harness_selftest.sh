#!/usr/bin/env bash
# The window suites' harness: a fake GoogleTest program that runs nothing, or skips all, fails the
# Xvfb wrapper, and one that skips some fails it under CI=true; a missing Xvfb skips outside CI
# and fails under CI=true; a program that exits before its window appears is reported with its
# status, stdout and stderr; and every window test of
# this build holds the "xvfb" lock (or runs alone), so that no two race for a display number.
# Usage: window_harness_selftest.sh BUILD_DIR
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../missing.sh"
require_tools xvfb-run
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The fake prints what GoogleTest prints for the outcome its filter names.
cat >"$work/fake_tests" <<'FAKE'
#!/usr/bin/env bash
case $1 in
  --gtest_filter=Ran.*) echo "[       OK ] Ran.One (5 ms)"; echo "[  PASSED  ] 1 test." ;;
  --gtest_filter=Skipped.*) echo "[  SKIPPED ] Skipped.One (0 ms)"; echo "[  PASSED  ] 0 tests." ;;
  --gtest_filter=Mixed.*) echo "[       OK ] Mixed.One (5 ms)"; echo "[  SKIPPED ] Mixed.Two" ;;
  --gtest_filter=Failed.*) echo "[  FAILED  ] Failed.One (1 ms)"; exit 1 ;;
  *) echo "[==========] 0 tests from 0 test suites ran."; echo "[  PASSED  ] 0 tests." ;;
esac
FAKE
chmod +x "$work/fake_tests"
mkdir "$work/bin"
ln -s "$(command -v dirname)" "$work/bin/dirname"

failures=0
expect() {
  local want=$1 text=$2
  shift 2
  "$@" >"$work/out" 2>&1
  local code=$?
  if [[ $code -ne $want ]] || ! grep -qF -- "$text" "$work/out"; then
    echo "FAIL: exit $code (want $want), no '$text' from: $*"
    sed 's/^/  | /' "$work/out"
    failures=$((failures + 1))
  fi
}
wrapper=$here/gtest_on_xvfb.sh
expect 0 "PASS: 1 window tests ran" "$wrapper" "$work/fake_tests" "Ran.*"
expect 1 "FAIL: no test of Nothing.* ran" "$wrapper" "$work/fake_tests" "Nothing.*"
expect 1 "FAIL: no test of Skipped.* ran" "$wrapper" "$work/fake_tests" "Skipped.*"
expect 1 "FAIL: a window test was skipped" env CI=true "$wrapper" "$work/fake_tests" "Mixed.*"
expect 0 "some were skipped" env -u CI "$wrapper" "$work/fake_tests" "Mixed.*"
expect 1 "exited 1" "$wrapper" "$work/fake_tests" "Failed.*"
expect 77 "SKIP: xvfb-run is not installed" \
  env -u CI PATH="$work/bin" "$BASH" "$wrapper" "$work/fake_tests" "Ran.*"
expect 1 "FAIL: xvfb-run is not installed" \
  env CI=true PATH="$work/bin" "$BASH" "$wrapper" "$work/fake_tests" "Ran.*"

# A program that exits before its window appears: the session says so, with its status and what
# it wrote on stdout and on stderr.
cat >"$work/session.sh" <<'SESSION'
source "$1/await_window.sh"
work=$2
bash -c 'echo "said on stdout"; echo "said on stderr" >&2; exit 3' \
  >"$work/program.out" 2>"$work/program.err" &
window_wait_tenths=5 await_window $! "$work/program.out" "$work/program.err"
SESSION
env -u DISPLAY bash "$work/session.sh" "$here" "$work" >"$work/session.out" 2>&1
code=$?
for text in "no window appeared" "exited with status 3" "| said on stdout" "| said on stderr"; do
  if [[ $code -ne 1 ]] || ! grep -qF -- "$text" "$work/session.out"; then
    echo "FAIL: exit $code (want 1), no '$text' from the session without a window"
    sed 's/^/  | /' "$work/session.out"
    failures=$((failures + 1))
  fi
done

# Every test labelled window holds the lock; a test list with one that does not is refused.
ctest --test-dir "$build" --show-only=json-v1 >"$work/tests.json" 2>/dev/null
expect 0 "window tests hold the xvfb lock" \
  cmake -DTESTS="$work/tests.json" -P "$here/check_window_locks.cmake"
cat >"$work/unlocked.json" <<'JSON'
{"tests": [{"name": "window_loose", "command": ["xvfb-run", "true"],
  "properties": [{"name": "LABELS", "value": ["window"]}]}]}
JSON
expect 1 "window_loose holds no xvfb lock" \
  cmake -DTESTS="$work/unlocked.json" -P "$here/check_window_locks.cmake"

((failures == 0)) || exit 1
echo "PASS: the window harness fails on empty, skipped and unlocked window tests"
