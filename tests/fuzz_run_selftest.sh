#!/usr/bin/env bash
# fuzz/run over fake targets: every fuzz/fuzz_*.cpp must have its built target, a target that
# fails fails the run, a folder with no target at all is no green run, and a missing clang fails
# under CI=true.
#   fuzz_run_selftest.sh FUZZ_RUN
set -u
run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/build/fuzz"
touch "$work/src/fuzz_one.cpp" "$work/src/fuzz_two.cpp"
printf '#!/bin/sh\nexit 0\n' >"$work/build/fuzz/fuzz_one"
chmod +x "$work/build/fuzz/fuzz_one"

failures=0
expect() {
  local want=$1 text=$2 sources=$3
  OSTREL64_FUZZ_BUILD=$work/build OSTREL64_FUZZ_SOURCES=$sources "$run" --no-build \
    >"$work/out" 2>&1
  local code=$?
  if [[ $code -ne $want ]] || ! grep -qF -- "$text" "$work/out"; then
    echo "FAIL: exit $code (want $want), no '$text'"
    sed 's/^/  | /' "$work/out"
    failures=$((failures + 1))
  fi
}
expect 1 "fuzz: fuzz_two was not built" "$work/src"
printf '#!/bin/sh\nexit 0\n' >"$work/build/fuzz/fuzz_two"
chmod +x "$work/build/fuzz/fuzz_two"
expect 0 "fuzz: 2 targets, no findings" "$work/src"
printf '#!/bin/sh\necho "==1==ERROR: AddressSanitizer: heap-buffer-overflow"\nexit 1\n' \
  >"$work/build/fuzz/fuzz_two"
expect 1 "fuzz: failures in fuzz_two" "$work/src"
mkdir "$work/empty"
expect 1 "fuzz: no target found" "$work/empty"
# Without clang: a visible skip outside CI, a failure under CI=true.
mkdir "$work/bin"
ln -s "$(command -v dirname)" "$work/bin/dirname"
for ci in false true; do
  env CI=$ci PATH="$work/bin" "$BASH" "$run" >"$work/out" 2>&1
  code=$?
  want=0 text="fuzz: SKIP: clang++ is not installed"
  [[ $ci == true ]] && want=1 text="fuzz: FAIL: clang++ is not installed"
  if [[ $code -ne $want ]] || ! grep -qF -- "$text" "$work/out"; then
    echo "FAIL: CI=$ci without clang: exit $code (want $want), no '$text'"
    sed 's/^/  | /' "$work/out"
    failures=$((failures + 1))
  fi
done
((failures == 0)) || exit 1
echo "PASS: fuzz/run fails on a target not built, a finding, no target, and no clang under CI"
