#!/usr/bin/env bash
# romrun on its own: a load error is reported with exit 2, and a run of the demo cartridge is
# repeatable: its PNG, read back as the reference of a second run, matches with no pixel off,
# also with one row repeated (as a screen capture stretches a picture) or every row doubled; and
# a program that reads the controller finds it at rest, its sticks centred and no button held.
# Skipped (77) when the images are not built or ImageMagick is missing, outside CI.
#
#   romrun_selftest.sh ROMRUN PIFBOOT DEMO PROBE
set -u
romrun=$1 pif=$2 demo=$3 probe=$4
source "$(dirname "$0")/../missing.sh"
[[ -f $pif && -f $demo && -f $probe ]] || missing "the MIPS images are not built"
require_tools convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$romrun" --pif "$pif" --rom "$work/missing.z64" >"$work/out" 2>&1
code=$?
[[ $code -eq 2 ]] || { echo "FAIL: a missing cartridge exits $code, not 2"; exit 1; }
grep -q "Unable to load $work/missing.z64: cannot open the file" "$work/out" ||
  { echo "FAIL: no message naming the file and the cause"; cat "$work/out"; exit 1; }
"$romrun" --rom "$demo" >/dev/null 2>&1
[[ $? -eq 2 ]] || { echo "FAIL: a missing --pif is not a usage error"; exit 1; }

"$romrun" --pif "$pif" --rom "$demo" --frames 45 --png "$work/first.png" >"$work/first" 2>&1 ||
  { echo "FAIL: the demo run failed"; cat "$work/first"; exit 1; }
grep -q '^frames=45 seconds=[0-9.]* vi_per_s=[0-9.]*$' "$work/first" ||
  { echo "FAIL: no speed line"; cat "$work/first"; exit 1; }
grep -Eq '^framebuffer=[0-9]+x[0-9]+ bpp=' "$work/first" ||
  { echo "FAIL: the demo shows nothing"; cat "$work/first"; exit 1; }
"$romrun" --pif "$pif" --rom "$demo" --frames 45 --expect-png "$work/first.png" >"$work/second" 2>&1 ||
  { echo "FAIL: the second run does not match the first's picture"; cat "$work/second"; exit 1; }
grep -q '^diff_pixels=0 compare=framebuffer$' "$work/second" || { echo "FAIL: no diff line"; exit 1; }
[[ $(grep '^framebuffer=' "$work/first") == $(grep '^framebuffer=' "$work/second") ]] ||
  { echo "FAIL: two runs give different framebuffers"; exit 1; }
"$romrun" --pif "$pif" --rom "$demo" --frames 46 --expect-png "$work/first.png" >"$work/third" 2>&1
code=$?
[[ $code -eq 1 ]] && grep -q '^diff_pixels=[1-9]' "$work/third" ||
  { echo "FAIL: the next frame of the moving demo is not reported as different (exit $code)"; exit 1; }

# The picture framed as references come: row 99 repeated below itself, and every row doubled.
read -r width height < <(sed -n 's/^framebuffer=\([0-9]*\)x\([0-9]*\) .*/\1 \2/p' "$work/first")
first=$work/first.png
convert \( "$first" -crop "${width}x100+0+0" +repage \) \
  \( "$first" -crop "${width}x1+0+99" +repage \) \
  \( "$first" -crop "${width}x$((height - 100))+0+100" +repage \) -append "$work/stretched.png"
convert "$first" -sample 100%x200% "$work/doubled.png"
for framing in stretched doubled; do
  "$romrun" --pif "$pif" --rom "$demo" --frames 45 --expect-png "$work/$framing.png" \
    >"$work/$framing"
  grep -Eq "^diff_pixels=0 compare=$framing( rows=[0-9]+)?\$" "$work/$framing" ||
    { echo "FAIL: the $framing picture does not match as $framing"; cat "$work/$framing"; exit 1; }
done
# The probe prints the controller's reply: the button word, then the stick's x and y.
"$romrun" --pif "$pif" --rom "$probe" --frames 5 --isviewer >"$work/probe" 2>&1 ||
  { echo "FAIL: the controller probe did not run"; cat "$work/probe"; exit 1; }
grep -qx 'pad 0: 00000000' "$work/probe" ||
  { echo "FAIL: the controller is not at rest"; cat "$work/probe"; exit 1; }

echo "PASS"
