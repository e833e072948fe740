#!/usr/bin/env bash
# Runs the test-ROM regression cases of a manifest through romrun, a few at a time, and reports
# each case and a closing line with the passes, the expected failures and the failures.
#
# Every case must load, run its frames and show a framebuffer; a load error, a time-out, a crash
# or a sanitizer report fails the run whatever the case's status. A `pass` case must match its
# reference, and a PNG reference by exactly the comparison its line records: one recorded as
# matching row for row (framebuffer) that matches only by a relaxed comparison fails, and so
# does one recorded relaxed that now matches row for row, until its line says so. An `xfail`
# case must not match: one that matches now fails the run too, so that its line is turned to
# `pass` in the same change. romrun runs with MALLOC_PERTURB_ set, so that a picture that depends
# on what the host's allocator left fails its case. Exit 0 when nothing failed, 1 otherwise, 77
# (skipped) when the test ROMs or the boot ROM are absent outside CI (under CI=true that fails).
#
#   run_rom_suite.sh ROMRUN PIFBOOT TESTROMS MANIFEST [JOBS]
#   OSTREL64_ROM_JOBS     cases run at once (overrides JOBS)
#   OSTREL64_ROM_TIMEOUT  seconds one case may take (default 600)
set -u

# One case: prints "index<TAB>outcome<TAB>compare<TAB>detail", outcome match, differ or error,
# compare the kind romrun printed for a PNG reference (- for the others).
run_case() {
  local index=$1 rom=$2 frames=$3 reference=$4
  local args=(--pif "$PIFBOOT" --rom "$TESTROMS/$rom" --frames "$frames")
  [[ $reference == *.png ]] && args+=(--expect-png "$TESTROMS/$reference")
  local output code
  # glibc fills every fresh allocation with a byte other than zero: a picture that depends on
  # memory the emulator did not clear changes.
  output=$(MALLOC_PERTURB_=85 timeout "${OSTREL64_ROM_TIMEOUT:-600}" "$ROMRUN" "${args[@]}" 2>&1)
  code=$?
  local summary outcome=differ compare=-
  summary=$(grep -E '^(framebuffer|diff_pixels)=' <<<"$output" | tr '\n' ' ')
  if [[ $reference == *.png && $output =~ (^|$'\n')diff_pixels=[0-9]+\ compare=([a-z]+) ]]; then
    compare=${BASH_REMATCH[2]}
  fi
  local report
  local sanitizer='^==[0-9]+==ERROR: |runtime error: |^SUMMARY: [A-Za-z]+Sanitizer'
  report=$(grep -m 1 -E "$sanitizer" <<<"$output")
  if [[ -n $report ]]; then
    outcome=error summary="sanitizer: $report"
  elif [[ $code -eq 124 ]]; then
    outcome=error summary="timed out after ${OSTREL64_ROM_TIMEOUT:-600} s"
  elif [[ $code -ne 0 && $code -ne 1 ]]; then
    outcome=error summary="exit $code: $(tail -n 1 <<<"$output")"
  elif ! grep -q '^framebuffer=[0-9]' <<<"$output"; then
    outcome=error summary="nothing shown after $frames frames (exit $code)"
  elif [[ $code -eq 0 ]]; then
    case $reference in
      *.png | -) outcome=match ;;
      crc32=*) grep -q "crc32=${reference#crc32=}\$" <<<"$output" && outcome=match ;;
    esac
  fi
  printf '%s\t%s\t%s\t%s\n' "$index" "$outcome" "$compare" "$summary"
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
ROMRUN=$1 PIFBOOT=$2 TESTROMS=$3 MANIFEST=$4 JOBS=${OSTREL64_ROM_JOBS:-${5:-4}}

source "$(dirname "$0")/../missing.sh"
[[ -d $TESTROMS ]] || missing "test ROMs not found at $TESTROMS"
[[ -f $PIFBOOT ]] || missing "the stand-in boot ROM $PIFBOOT was not built"

# The manifest: every line must be a case the runner understands.
roms=() frames=() references=() compares=() statuses=() reasons=()
bad=0 line_number=0
while IFS= read -r line || [[ -n $line ]]; do
  line_number=$((line_number + 1))
  read -r rom frame reference compare status reason <<<"$line"
  [[ -z ${rom:-} || $rom == \#* ]] && continue
  problem=
  if [[ ! ${frame:-} =~ ^[0-9]+$ ]]; then
    problem="frames '${frame:-}' is not a number"
  elif [[ ! ${reference:-} =~ ^(-|crc32=0x[0-9a-f]{8}|.+\.png)$ ]]; then
    problem="reference '${reference:-}' is neither a PNG, crc32=0x........ nor -"
  elif [[ ${status:-} != pass && ${status:-} != xfail ]]; then
    problem="status '${status:-}' is neither pass nor xfail"
  elif [[ $status == pass && $reference == *.png &&
    ! $compare =~ ^(framebuffer|stretched|doubled|halved)$ ]]; then
    problem="comparison '$compare' is none of framebuffer, stretched, doubled, halved"
  elif [[ ($status == xfail || $reference != *.png) && $compare != - ]]; then
    problem="comparison '$compare' of an xfail case or of one without a PNG is not -"
  elif [[ $status == xfail && -z ${reason:-} ]]; then
    problem="an xfail case needs its reason"
  elif [[ $status == pass && -n ${reason:-} ]]; then
    problem="a pass case takes no reason"
  fi
  if [[ -n $problem ]]; then
    echo "ERROR  $MANIFEST:$line_number: $problem"
    bad=$((bad + 1))
    continue
  fi
  roms+=("$rom") frames+=("$frame") references+=("$reference") compares+=("$compare")
  statuses+=("$status")
  reasons+=("${reason:-}")
done <"$MANIFEST"
if ((${#roms[@]} == 0)); then
  echo "FAIL: $MANIFEST holds no case"
  exit 1
fi

results=$(for i in "${!roms[@]}"; do
  printf '%s\0%s\0%s\0%s\0' "$i" "${roms[$i]}" "${frames[$i]}" "${references[$i]}"
done | xargs -0 -n 4 -P "$JOBS" "$0" --case "$ROMRUN" "$PIFBOOT" "$TESTROMS" | sort -n)

passed=0 expected=0 failed=0 seen=0
while IFS=$'\t' read -r index outcome compare detail; do
  [[ -z $index ]] && continue
  seen=$((seen + 1))
  rom=${roms[$index]} status=${statuses[$index]} reason=${reasons[$index]}
  recorded=${compares[$index]}
  how=${detail#*diff_pixels=0 } how=${how% }
  if [[ $outcome == error ]]; then
    echo "FAIL   $rom ($status): $detail"
    failed=$((failed + 1))
  elif [[ $status == pass && $outcome == match && $compare == "$recorded" ]]; then
    case $compare in
      - | framebuffer) echo "PASS   $rom" ;;
      *) echo "PASS   $rom ($how)" ;;
    esac
    passed=$((passed + 1))
  elif [[ $status == pass && $outcome == match ]]; then
    # A relaxed comparison must not hide a change from the strict one, nor the strict one
    # match unrecorded (the case could later fall back to the relaxed one unnoticed).
    case $recorded,$compare in
      framebuffer,*) echo "FAIL   $rom matches only by $how, its line records framebuffer" ;;
      *) echo "FAIL   $rom matches by $how, its line records $recorded" ;;
    esac
    failed=$((failed + 1))
  elif [[ $status == pass ]]; then
    echo "FAIL   $rom ($detail)"
    failed=$((failed + 1))
  elif [[ $outcome == match && $compare != - ]]; then
    echo "XPASS  $rom matches now by $how: turn its manifest line to $compare pass (was: $reason)"
    failed=$((failed + 1))
  elif [[ $outcome == match ]]; then
    echo "XPASS  $rom matches now: turn its manifest line to pass (was: $reason)"
    failed=$((failed + 1))
  else
    echo "XFAIL  $rom ($detail): $reason"
    expected=$((expected + 1))
  fi
done <<<"$results"
if ((seen != ${#roms[@]})); then
  echo "FAIL: $((${#roms[@]} - seen)) cases gave no result"
  failed=$((failed + ${#roms[@]} - seen))
fi
failed=$((failed + bad))

echo "rom: $passed passed, $expected expected failures, $failed failed"
((failed == 0))
