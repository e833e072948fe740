#!/usr/bin/env bash
# The ROM regression runner against a fake romrun and tiny manifests: a healthy manifest passes
# and counts its expected failures apart, and each way a case can go wrong fails the run, among
# them a match by another comparison than the one its line records.
#
#   rom_suite_selftest.sh RUN_ROM_SUITE
set -u
suite=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/roms"
touch "$work/pif.bin" "$work/roms/ref.png"

# The fake runner behaves as its cartridge's name says.
cat >"$work/romrun" <<'FAKE'
#!/usr/bin/env bash
while [[ $# -gt 0 ]]; do
  case $1 in --rom) rom=$(basename "$2"); shift ;; --expect-png) png=1 ;; esac
  shift
done
shown() { echo "frames=3 seconds=0.1 vi_per_s=30"; echo "framebuffer=320x240 bpp=16 crc32=0x$1"; }
case $rom in
  same.z64) shown 0000beef; [[ -n ${png:-} ]] && echo "diff_pixels=0 compare=framebuffer"; exit 0 ;;
  other.z64)
    shown 00001234
    [[ -n ${png:-} ]] && { echo "diff_pixels=7 compare=framebuffer"; exit 1; }
    exit 0 ;;
  stretched.z64) shown 00005678; echo diff_pixels=0 compare=stretched rows=20,99,180; exit 0 ;;
  doubled.z64) shown 00005678; echo diff_pixels=0 compare=doubled; exit 0 ;;
  blank.z64) echo "framebuffer=none"; exit 0 ;;
  crash.z64) shown 0000beef; kill -SEGV $$ ;;
  hang.z64) sleep 30 ;;
  asan.z64) shown 00001234; echo "src/cpu/x.cpp:1:2: runtime error: shift exponent 40"; exit 1 ;;
  *) echo "romrun: Unable to load $rom: cannot open the file" >&2; exit 2 ;;
esac
FAKE
chmod +x "$work/romrun"

failures=0
# expect EXIT_CODE TEXT MANIFEST_LINES...: the suite over these lines exits so and prints TEXT.
expect() {
  local want=$1 text=$2
  shift 2
  printf '%s\n' "# a tiny manifest" "$@" >"$work/manifest.txt"
  OSTREL64_ROM_TIMEOUT=2 "$suite" "$work/romrun" "$work/pif.bin" "${roms:-$work/roms}" \
    "$work/manifest.txt" 2 >"$work/out" 2>&1
  local code=$?
  if [[ $code -ne $want ]] || ! grep -qF -- "$text" "$work/out"; then
    echo "FAIL: exit $code (want $want), no '$text' for:"
    printf '  %s\n' "$@"
    sed 's/^/  | /' "$work/out"
    failures=$((failures + 1))
  fi
}

expect 0 "rom: 5 passed, 2 expected failures, 0 failed" \
  "same.z64 3 ref.png framebuffer pass" "same.z64 3 crc32=0x0000beef - pass" "same.z64 3 - - pass" \
  "stretched.z64 3 ref.png stretched pass" "doubled.z64 3 ref.png doubled pass" \
  "other.z64 3 ref.png - xfail draws elsewhere" \
  "other.z64 3 crc32=0x0000beef - xfail another CRC"
expect 0 "PASS   stretched.z64 (compare=stretched rows=20,99,180)" \
  "stretched.z64 3 ref.png stretched pass"
expect 1 "FAIL   other.z64" "other.z64 3 ref.png framebuffer pass"
expect 1 "FAIL   stretched.z64 matches only by compare=stretched rows=20,99,180, its line records \
framebuffer" "stretched.z64 3 ref.png framebuffer pass"
expect 1 "FAIL   same.z64 matches by compare=framebuffer, its line records stretched" \
  "same.z64 3 ref.png stretched pass"
expect 1 "FAIL   doubled.z64 matches by compare=doubled, its line records halved" \
  "doubled.z64 3 ref.png halved pass"
expect 1 "XPASS  same.z64 matches now by compare=framebuffer" \
  "same.z64 3 ref.png - xfail it used to differ"
expect 1 "XPASS  stretched.z64 matches now by compare=stretched rows=20,99,180: turn its manifest \
line to stretched pass" "stretched.z64 3 ref.png - xfail it used to differ"
expect 1 "XPASS  same.z64 matches now: turn" "same.z64 3 crc32=0x0000beef - xfail it used to differ"
expect 1 "FAIL   blank.z64 (xfail): nothing shown" \
  "blank.z64 3 ref.png - xfail shows nothing"
expect 1 "FAIL   crash.z64 (xfail): exit 139" "crash.z64 3 ref.png - xfail crashes"
expect 1 "FAIL   hang.z64 (xfail): timed out" "hang.z64 3 ref.png - xfail hangs"
expect 1 "FAIL   missing.z64 (xfail): exit 2" \
  "missing.z64 3 ref.png - xfail cannot load"
expect 1 "FAIL   asan.z64 (xfail): sanitizer" \
  "asan.z64 3 ref.png - xfail undefined behaviour"
expect 1 "status 'skip' is neither pass nor xfail" \
  "same.z64 3 ref.png framebuffer skip" "same.z64 3 - - pass"
expect 1 "an xfail case needs its reason" \
  "other.z64 3 ref.png - xfail" "same.z64 3 - - pass"
expect 1 "frames 'many' is not a number" \
  "same.z64 many ref.png framebuffer pass" "same.z64 3 - - pass"
expect 1 "status '' is neither pass nor xfail" "same.z64 3 ref.png pass" "same.z64 3 - - pass"
expect 1 "comparison 'scaled' is none of framebuffer, stretched, doubled, halved" \
  "same.z64 3 ref.png scaled pass" "same.z64 3 - - pass"
expect 1 "comparison 'framebuffer' of an xfail case or of one without a PNG is not -" \
  "same.z64 3 crc32=0x0000beef framebuffer pass" "same.z64 3 - - pass"
expect 1 "comparison 'stretched' of an xfail case or of one without a PNG is not -" \
  "other.z64 3 ref.png stretched xfail draws elsewhere" "same.z64 3 - - pass"
expect 1 "holds no case"
roms=$work/absent CI= expect 77 "SKIP: test ROMs not found" "same.z64 3 - - pass"
roms=$work/absent CI=true expect 1 "FAIL: test ROMs not found" "same.z64 3 - - pass"

((failures == 0)) || exit 1
echo "PASS: the ROM runner fails on broken cases and unrecorded comparisons, counts xfails apart"
