#!/usr/bin/env bash
# same_output.sh NATIVE WINE_RUN PREFIX EXE VECTORS STREAM...: each stream, converted by the
# POSIX build (NATIVE) and by the Windows program (EXE under wine), plainly and with both trims,
# gives the same WAV file, byte for byte. A stream named relative to VECTORS (the conformance
# streams' folder) is skipped when that folder is absent; every other stream must exist.
set -euo pipefail
native=$1
wine_run=$2
prefix=$3
exe=$4
vectors=$5
shift 5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

compared=0
failed=0
for stream in "$@"; do
  case $stream in
    /*) path=$stream ;;
    *)
      if [ ! -d "$vectors" ]; then
        echo "skipped $stream: no conformance streams"
        continue
      fi
      path=$vectors/$stream
      ;;
  esac
  if [ ! -f "$path" ]; then
    echo "FAIL $stream: no such stream"
    failed=1
    continue
  fi
  for options in "" "-start 13.84 -end 12.29"; do
    rm -f "$work"/*
    cp "$path" "$work/in.mp2"
    posix=0
    (cd "$work" && "$native" in.mp2 posix.wav $options) || posix=$?
    windows=0
    (cd "$work" && "$wine_run" "$prefix" "$exe" in.mp2 windows.wav $options) || windows=$?
    size=$(stat -c %s "$work/posix.wav" 2>/dev/null || echo 0)
    label="$(basename "$stream")${options:+ $options}"
    if [ "$posix" -ne 0 ] || [ "$windows" -ne 0 ] || [ "$size" -le 44 ]; then
      echo "FAIL $label: exit codes $posix (POSIX) and $windows (Windows), $size bytes"
      failed=1
    elif ! cmp "$work/posix.wav" "$work/windows.wav"; then
      echo "FAIL $label: the WAV files differ"
      failed=1
    else
      echo "same $label: $size bytes"
      compared=$((compared + 1))
    fi
  done
done
[ "$failed" -eq 0 ] || exit 1
[ "$compared" -gt 0 ] || { echo "FAIL: nothing compared"; exit 1; }
