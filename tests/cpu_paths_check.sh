#!/usr/bin/env bash
# The x86-64 program gives the same bytes on a processor without AVX2 as on this one: converts
# every conformance stream, test fixture and sample natively and under qemu-x86_64 emulating a
# processor without AVX2 and FMA (Nehalem), where the program chooses its baseline routines, and
# compares the exit codes and the WAV files byte for byte.
#
#   tests/cpu_paths_check.sh SARVELIN [VECTORS_DIR]
#
# SARVELIN is an x86-64 build of the program (build/release/sarvelin, say); VECTORS_DIR the folder
# of conformance streams (*.bit; default: shared/vectors beside the project). With EXAMPLE set to
# the C example of the same build (build/test/examples/convert_c), every input is converted by it
# too at half and quarter rate, in 8-bit samples and to one channel, the forms the program itself
# never writes. Exits 0 when every conversion matches, 1 on a difference (each one listed), and 77
# (skipped, with a message) where this machine is no x86-64 one or has no qemu-x86_64. JOBS
# (default: the processors) conversions run at a time.
set -euo pipefail

if [ "${1:-}" = __one ]; then
  # Worker: __one INPUT MODE, MODE "program" or the example's flags (PROGRAM, EXAMPLE and WORK
  # exported by the parent). Prints "LABEL ok" or the difference.
  input=$2
  mode=$3
  dir=$(mktemp -d "$WORK/one.XXXXXX")
  if [ "$mode" = program ]; then
    run=("$PROGRAM" "$input")
    args=()
  else
    run=("$EXAMPLE" "$input")
    args=("$mode")
  fi
  native=0
  emulated=0
  "${run[@]}" "$dir/native.wav" "${args[@]}" >/dev/null 2>&1 || native=$?
  qemu-x86_64 -cpu Nehalem "${run[@]}" "$dir/emulated.wav" "${args[@]}" >/dev/null 2>&1 || emulated=$?
  label="$(basename "$(dirname "$input")")/$(basename "$input")"
  [ "$mode" = program ] || label="$label (example, flags $mode)"
  if [ "$native" -ne "$emulated" ]; then
    echo "$label: exit code $native natively, $emulated without AVX2"
  elif [ -e "$dir/native.wav" ] && [ -e "$dir/emulated.wav" ]; then
    if cmp -s "$dir/native.wav" "$dir/emulated.wav"; then
      echo "$label ok"
    else
      echo "$label: outputs differ ($(cmp "$dir/native.wav" "$dir/emulated.wav" 2>&1 | head -n 1 | sed 's|^[^ ]* [^ ]* ||'))"
    fi
  elif [ -e "$dir/native.wav" ] || [ -e "$dir/emulated.wav" ]; then
    echo "$label: an output written by one run only"
  else
    echo "$label ok"
  fi
  rm -rf "$dir"
  exit 0
fi

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 SARVELIN [VECTORS_DIR]" >&2; exit 2; }
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ -x "$1" ] || { echo "cpu_paths_check: no program at $1" >&2; exit 2; }
PROGRAM="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
vectors="${2:-$root/../shared/vectors}"

if [ "$(uname -m)" != x86_64 ]; then
  echo "cpu_paths_check: skipped: this machine is no x86-64 one" >&2
  exit 77
fi
if ! command -v qemu-x86_64 >/dev/null; then
  echo "cpu_paths_check: skipped: no qemu-x86_64 (Debian package qemu-user) to emulate a processor without AVX2" >&2
  exit 77
fi
# qemu's Nehalem has SSE4.2 but neither AVX nor FMA: the program's baseline serves it.
if ! qemu-x86_64 -cpu Nehalem "$PROGRAM" -V >/dev/null 2>&1; then
  echo "cpu_paths_check: $PROGRAM does not run under qemu-x86_64 -cpu Nehalem" >&2
  exit 1
fi

inputs=()
if [ -d "$vectors" ]; then
  for f in "$vectors"/*.bit; do [ -f "$f" ] && inputs+=("$f"); done
else
  echo "cpu_paths_check: no conformance streams at $vectors; the fixtures and samples alone" >&2
fi
for f in "$root"/tests/data/*.mp2 "$root"/tests/data/*.mp3 "$root"/samples/*.mp2 "$root"/samples/*.mp3; do
  [ -f "$f" ] && inputs+=("$f")
done

modes=(program)
EXAMPLE="${EXAMPLE:-}"
if [ -n "$EXAMPLE" ]; then
  [ -x "$EXAMPLE" ] || { echo "cpu_paths_check: no example program at $EXAMPLE" >&2; exit 2; }
  EXAMPLE="$(cd "$(dirname "$EXAMPLE")" && pwd)/$(basename "$EXAMPLE")"
  # Half and quarter rate, 8-bit samples, the mean and each channel alone, and mixtures.
  modes+=(0x1 0x2 0x20 0x100 0x200 0x300 0x221 0x132 0x312)
fi

export PROGRAM EXAMPLE LC_ALL=C
WORK=$(mktemp -d "${TMPDIR:-/tmp}/cpu_paths_check.XXXXXX")
export WORK
trap 'rm -rf "$WORK"' EXIT

# Both programs must convert natively, or a failure of both runs would pass for a match.
sample="$root/samples/sample.mp2"
programs=("$PROGRAM")
[ -z "$EXAMPLE" ] || programs+=("$EXAMPLE")
for k in "${!programs[@]}"; do
  if ! "${programs[$k]}" "$sample" "$WORK/sample$k.wav" >/dev/null 2>&1; then
    echo "cpu_paths_check: ${programs[$k]} does not convert $sample" >&2
    exit 1
  fi
done

self="$root/tests/cpu_paths_check.sh"
for input in "${inputs[@]}"; do
  for mode in "${modes[@]}"; do printf '%s\0%s\0' "$input" "$mode"; done
done | xargs -0 -n 2 -P "${JOBS:-$(nproc)}" bash "$self" __one > "$WORK/results"

runs=$(wc -l < "$WORK/results")
failed=$(grep -cv ' ok$' "$WORK/results" || true)
grep -v ' ok$' "$WORK/results" | sort >&2 || true
if [ "$failed" -ne 0 ] || [ "$runs" -ne $((${#inputs[@]} * ${#modes[@]})) ]; then
  echo "cpu_paths_check: $failed of $runs conversions of ${#inputs[@]} inputs differ without AVX2" >&2
  exit 1
fi
echo "cpu_paths_check: all $runs conversions of ${#inputs[@]} inputs give the same exit code and bytes with and without AVX2"
