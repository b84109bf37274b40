#!/bin/sh
# Runs the C example program (the C file functions and the seven streaming functions) beside the
# sarvelin program and the C++ example on MPEG files: from a disk file and from a memory file
# filled with VYR_Write, at flags 0 it must write the program's WAV file byte for byte, and at
# flags 0x221 (half rate, 8-bit, left channel) the C++ example's "half 8bit left" file, which has
# half the program's rate, one channel and 8 bits. A file that is no MPEG stream must leave an
# existing output untouched.
#
#   compare_c_with_program.sh path/to/sarvelin path/to/convert path/to/convert_c input...
set -eu
program=$1
cpp=$2
c=$3
shift 3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The little-endian unsigned value of `count` bytes at `offset` of a file.
field() { od -An -tu"$3" -j"$2" -N"$3" "$1" | tr -d ' '; }

status=0
bad() { echo "$name: $*" >&2; status=1; }
for input in "$@"; do
  name=$(basename "$input")
  "$program" "$input" "$work/program.wav" || { bad "sarvelin failed"; continue; }
  "$cpp" "$input" "$work/left.wav" half 8bit left >/dev/null || { bad "convert half 8bit left failed"; continue; }
  for mode in disk memory; do
    m=; [ $mode = memory ] && m=-m
    "$c" $m "$input" "$work/c0.wav" >/dev/null || { bad "convert_c $m failed"; continue; }
    cmp -s "$work/program.wav" "$work/c0.wav" || bad "convert_c $m writes another file than the program"
    "$c" $m "$input" "$work/c221.wav" 0x221 >/dev/null || { bad "convert_c $m 0x221 failed"; continue; }
    cmp -s "$work/left.wav" "$work/c221.wav" || bad "convert_c $m 0x221 differs from convert half 8bit left"
  done
  rate=$(field "$work/program.wav" 24 4)
  if [ "$(field "$work/left.wav" 24 4)" -ne $((rate / 2)) ] || [ "$(field "$work/left.wav" 22 2)" -ne 1 ] ||
     [ "$(field "$work/left.wav" 34 2)" -ne 8 ]; then
    bad "0x221 did not give $((rate / 2)) Hz, one channel, 8 bits"
  fi
  echo "$name: $(wc -c < "$work/program.wav") bytes at flags 0, $(wc -c < "$work/left.wav") at 0x221, the same from disk and memory"
done

printf 'no MPEG audio here\n' > "$work/text.mp2"
printf 'keep me\n' > "$work/keep.wav"
for m in "" -m; do
  if "$c" $m "$work/text.mp2" "$work/keep.wav" 2>/dev/null; then
    echo "convert_c $m accepted a text file" >&2
    status=1
  fi
done
[ "$(cat "$work/keep.wav")" = "keep me" ] || { echo "convert_c emptied an existing output" >&2; status=1; }
if "$c" "$work/missing.mp2" "$work/out.wav" 2>"$work/err"; then
  echo "convert_c converted a missing file" >&2
  status=1
fi
grep -q 'No such file' "$work/err" || { echo "convert_c did not say why: $(cat "$work/err")" >&2; status=1; }
exit $status
