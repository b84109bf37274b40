#!/usr/bin/env bash
# Makes a music-like MPEG audio stream, 44.1 kHz stereo, from synthesised sound only: plucked
# chords over a soft pad, a lead melody, and noise-based percussion (kick, snare, hi-hat), at 150
# beats per minute in phrases of four bars (6.4 s). Four phrases in different keys make a 25.6 s
# cycle that repeats for longer streams. The output is the same on every run (sox -R, no dither).
#
#   make_sample.sh [OUT [SECONDS [KBIT/S [ENCODER OPTIONS...]]]]
#
# OUT ending in .mp3 is encoded as Layer III with lame (its options default to -m j: joint
# stereo); any other name as Layer II with twolame. Defaults: samples/sample.mp2 (beside this
# script), 6.4 s (one phrase), 160 kbit/s for Layer II and 128 for Layer III. The encoder options
# go to lame or twolame as they are, for example "-m m --resample 22.05" for a single channel at
# 22.05 kHz. The benchmark (bench/run.sh) calls it for its 10-minute streams. Needs sox, and
# twolame or lame.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/sample.mp2}"
seconds="${2:-6.4}"
encoder=twolame
case "$out" in *.mp3) encoder=lame ;; esac
if [[ $encoder == lame ]]; then kbits="${3:-128}"; else kbits="${3:-160}"; fi
options=("${@:4}")
if [[ $encoder == lame && ${#options[@]} -eq 0 ]]; then options=(-m j); fi

for tool in sox "$encoder"; do
  command -v "$tool" >/dev/null || { echo "make_sample.sh: $tool is not on PATH" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rate=44100
beat=0.4    # seconds per beat at 150 bpm
bar=1.6     # four beats
# Intermediate files are 32-bit float, so that sums above full scale wait for the final level.
float=(-e floating-point -b 32)
gen() { sox -R -n -r "$rate" -c 1 "${float[@]}" "$@"; }        # gen OUT.wav EFFECTS...
gen3() { sox -R -r "$rate" -c 3 -n "${float[@]}" -c 1 "$@"; }  # three voices summed into one

# Percussion, one bar: kick on beats 1 and 3, snare on 2 and 4, a hi-hat on every eighth.
gen "$work/kick.wav" synth "$beat" sine 90:40 fade t 0 "$beat" 0.36 vol 0.9
gen "$work/snare.wav" synth 0.14 whitenoise band 1800 1200 fade t 0 0.14 0.13 pad 0 0.26 vol 0.8
gen "$work/hat.wav" synth 0.04 whitenoise vol 0.5 highpass 7000 fade t 0 0.04 0.035 pad 0 0.16
sox "$work/kick.wav" "$work/snare.wav" "$work/kick.wav" "$work/snare.wav" "$work/beats.wav"
sox "$work"/hat.wav "$work"/hat.wav "$work"/hat.wav "$work"/hat.wav \
    "$work"/hat.wav "$work"/hat.wav "$work"/hat.wav "$work"/hat.wav "$work/hats.wav"
sox -m "$work/beats.wav" "$work/hats.wav" "$work/drumbar.wav"
sox "$work/drumbar.wav" "$work/drums.wav" repeat 3

# Pitches are semitones from A4 (440 Hz), written %n for sox. Each phrase is four chords (root,
# third, fifth, in the octave below middle C) and sixteen melody notes, one per beat.
# phrase NAME TRANSPOSE
phrase() {
  local name="$1" t="$2"
  local chords=("-21 -17 -14" "-24 -21 -17" "-28 -24 -21" "-26 -22 -19")   # C, Am, F, G
  local melody=(3 7 10 7  0 3 7 12  8 7 5 3  2 5 -2 2)
  local i=0
  for chord in "${chords[@]}"; do
    local voices=() pads=()
    for n in $chord; do
      voices+=(pluck "%$((n + t))")
      pads+=(sine "%$((n + t + 12))")
    done
    gen3 "$work/$name-pluck$i.wav" synth "$bar" "${voices[@]}" remix 1v0.3,2v0.3,3v0.3
    gen3 "$work/$name-pad$i.wav" synth "$bar" "${pads[@]}" remix 1v0.1,2v0.1,3v0.1 \
      fade q 0.3 "$bar" 0.5
    sox -m "$work/$name-pluck$i.wav" "$work/$name-pad$i.wav" "$work/$name-chord$i.wav"
    i=$((i + 1))
  done
  sox "$work/$name"-chord{0,1,2,3}.wav "$work/$name-chords.wav"
  local notes=() j=0
  for n in "${melody[@]}"; do
    gen "$work/$name-note$j.wav" synth "$beat" triangle "%$((n + t))" fade q 0.01 "$beat" 0.12 vol 0.35
    notes+=("$work/$name-note$j.wav")
    j=$((j + 1))
  done
  sox "${notes[@]}" "$work/$name-melody.wav"
  # Left leans to the chords, right to the melody; the percussion sits in the middle.
  sox -M "$work/$name-chords.wav" "$work/$name-melody.wav" "$work/drums.wav" "$work/$name.wav" \
    remix 1v0.8,2v0.5,3v0.6 1v0.5,2v0.8,3v0.6
}

phrase p0 0
phrase p1 5
phrase p2 -3
phrase p3 2
sox "$work"/p{0,1,2,3}.wav "$work/cycle.wav"

# Long enough for the request, then cut, leveled to -1 dBFS and encoded.
repeats=$(awk -v s="$seconds" 'BEGIN { r = int(s / 25.6); print (r * 25.6 < s) ? r : r - 1 }')
sox "$work/cycle.wav" "$work/long.wav" repeat "$repeats"
sox -R -D "$work/long.wav" -b 16 "$work/music.wav" trim 0 "$seconds" gain -n -1
if [[ $encoder == lame ]]; then
  lame --quiet -b "$kbits" "${options[@]}" "$work/music.wav" "$out"
else
  twolame --quiet -b "$kbits" "${options[@]}" "$work/music.wav" "$out"
fi
