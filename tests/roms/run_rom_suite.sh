#!/usr/bin/env bash
# Runs the test-ROM regression cases of a manifest through romrun, a few at a time, and reports
# each case and a closing "N passed, N failed" line. Exit 0 when nothing failed, 1 otherwise, 77
# (skipped) when the test ROMs are absent.
#
#   run_rom_suite.sh ROMRUN PIFBOOT TESTROMS MANIFEST [JOBS]
set -u

# One case: prints "index<TAB>outcome<TAB>detail".
run_case() {
  local index=$1 rom=$2 frames=$3 reference=$4
  local args=(--pif "$PIFBOOT" --rom "$TESTROMS/$rom" --frames "$frames")
  [[ $reference == *.png ]] && args+=(--expect-png "$TESTROMS/$reference")
  local output code
  output=$(timeout 600 "$ROMRUN" "${args[@]}" 2>&1)
  code=$?
  local summary
  summary=$(grep -E '^(framebuffer|diff_pixels)=' <<<"$output" | tr '\n' ' ')
  local ok=0
  if [[ $code -eq 0 ]]; then
    case $reference in
      *.png) ok=1 ;;
      crc32=*) grep -q "crc32=${reference#crc32=}\$" <<<"$output" && ok=1 ;;
      *) grep -q '^framebuffer=[0-9]' <<<"$output" && ok=1 ;;
    esac
  fi
  if [[ $code -ne 0 && $code -ne 1 ]]; then
    summary="exit $code: $(tail -n 1 <<<"$output")"
  fi
  printf '%s\t%s\t%s\n' "$index" "$ok" "$summary"
}

if [[ ${1:-} == --case ]]; then
  shift
  ROMRUN=$1 PIFBOOT=$2 TESTROMS=$3
  run_case "$4" "$5" "$6" "$7"
  exit 0
fi

if [[ $# -lt 4 ]]; then
  echo "usage: $0 ROMRUN PIFBOOT TESTROMS MANIFEST [JOBS]" >&2
  exit 2
fi
ROMRUN=$1 PIFBOOT=$2 TESTROMS=$3 MANIFEST=$4 JOBS=${5:-4}

if [[ ! -d $TESTROMS ]]; then
  echo "test ROMs not found at $TESTROMS: skipped"
  exit 77
fi
if [[ ! -f $PIFBOOT ]]; then
  echo "the stand-in boot ROM $PIFBOOT was not built: skipped"
  exit 77
fi

roms=() frames=() references=() statuses=() reasons=()
while read -r rom frame reference status reason; do
  [[ -z ${rom:-} || $rom == \#* ]] && continue
  roms+=("$rom") frames+=("$frame") references+=("$reference") statuses+=("$status") reasons+=("${reason:-}")
done <"$MANIFEST"

results=$(for i in "${!roms[@]}"; do
  printf '%s\0%s\0%s\0%s\0' "$i" "${roms[$i]}" "${frames[$i]}" "${references[$i]}"
done | xargs -0 -n 4 -P "$JOBS" "$0" --case "$ROMRUN" "$PIFBOOT" "$TESTROMS" | sort -n)

passed=0 failed=0 xpassed=0
while IFS=$'\t' read -r index ok detail; do
  rom=${roms[$index]} status=${statuses[$index]} reason=${reasons[$index]}
  if [[ $status == pass ]]; then
    if [[ $ok == 1 ]]; then
      echo "PASS   $rom"
      passed=$((passed + 1))
    else
      echo "FAIL   $rom ($detail)"
      failed=$((failed + 1))
    fi
  else
    if [[ $ok == 1 ]]; then
      echo "XPASS  $rom: passes now, mark it pass (was: $reason)"
      xpassed=$((xpassed + 1))
    else
      echo "XFAIL  $rom: $reason"
    fi
    passed=$((passed + 1))
  fi
done <<<"$results"

[[ $xpassed -gt 0 ]] && echo "$xpassed expected failures pass now"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
