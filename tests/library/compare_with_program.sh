#!/bin/sh
# Runs the example program, built against the library, beside the sarvelin program on MPEG
# files: without a choice it must write the same WAV file byte for byte; with "half 8bit" the
# same sound at half the rate in 8-bit samples; and a file that is no MPEG stream must leave an
# existing output untouched.
#
#   compare_with_program.sh path/to/sarvelin path/to/convert input.mp2...
set -eu
program=$1
consumer=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The little-endian unsigned value of `count` bytes at `offset` of a file.
field() { od -An -tu"$3" -j"$2" -N"$3" "$1" | tr -d ' '; }

status=0
for input in "$@"; do
  name=$(basename "$input")
  "$program" "$input" "$work/program.wav" || { echo "$name: sarvelin failed" >&2; status=1; continue; }
  "$consumer" "$input" "$work/consumer.wav" >/dev/null ||
    { echo "$name: convert failed" >&2; status=1; continue; }
  if ! cmp -s "$work/program.wav" "$work/consumer.wav"; then
    echo "$name: the example's WAV file differs from the program's" >&2
    status=1
    continue
  fi
  "$consumer" "$input" "$work/half.wav" half 8bit >/dev/null ||
    { echo "$name: convert half 8bit failed" >&2; status=1; continue; }
  rate=$(field "$work/program.wav" 24 4)
  if [ "$(field "$work/half.wav" 24 4)" -ne $((rate / 2)) ] || [ "$(field "$work/half.wav" 34 2)" -ne 8 ]; then
    echo "$name: half 8bit did not give $((rate / 2)) Hz, 8 bits" >&2
    status=1
    continue
  fi
  echo "$name: $(wc -c < "$work/program.wav") bytes, the same from both; half 8bit at $((rate / 2)) Hz"
done

printf 'no MPEG audio here\n' > "$work/text.mp2"
printf 'keep me\n' > "$work/keep.wav"
if "$consumer" "$work/text.mp2" "$work/keep.wav" 2>/dev/null; then
  echo "convert accepted a text file" >&2
  status=1
fi
[ "$(cat "$work/keep.wav")" = "keep me" ] || { echo "convert emptied an existing output" >&2; status=1; }
exit $status
