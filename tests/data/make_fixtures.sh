#!/usr/bin/env bash
# Regenerates the small Layer II fixtures of this folder (see README.md) from synthesised signals.
# Needs sox and twolame on PATH. Run from anywhere: ./make_fixtures.sh
#
# Every channel is a sum of sines, x[n] = 32768 * sum(a * sin(2 pi f n / rate)), rounded to 16 bits
# without dither (-D), so that a test can build the same signal from the table in README.md and in
# tests/streams/encoded_streams_test.cpp. Each sine is made on a channel of its own and the channels
# are then summed with remix's explicit gains, which adds them without any hidden scaling.
# tone.mp2 is older and is kept as it is; its command is in README.md.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for tool in sox twolame; do
  command -v "$tool" >/dev/null || { echo "make_fixtures.sh: $tool is not on PATH" >&2; exit 1; }
done

# fixture NAME RATE SECONDS "TWOLAME OPTIONS" "LEFT SINES" ["RIGHT SINES"]
# A list of sines is "f:a f:a ...": frequency in Hz, amplitude as a fraction of full scale.
fixture() {
  local name="$1" rate="$2" seconds="$3" options="$4"
  shift 4
  local synth=() remix=() sources=0
  for channel in "$@"; do
    local mix=""
    for sine in $channel; do
      sources=$((sources + 1))
      synth+=(sine "${sine%%:*}")
      mix+="${mix:+,}${sources}v${sine##*:}"
    done
    remix+=("$mix")
  done
  sox -D -r "$rate" -c "$sources" -n -b 16 -c "$#" "$work/$name.wav" \
    synth "$seconds" "${synth[@]}" remix "${remix[@]}"
  # shellcheck disable=SC2086  # the options are words on purpose
  twolame --quiet $options "$work/$name.wav" "$here/$name.mp2"
}

# MPEG-1, one fixture per allocation table: 3 (32 kHz, low rate), 2 (48 kHz, low rate), 0, 1.
fixture mono_32k          32000 0.4 "-m m -b 48"      "400:0.3 1700:0.15 3100:0.1"
fixture mono_48k_crc      48000 0.4 "-m m -b 32 -p"   "300:0.35 2200:0.12"
fixture stereo_48k        48000 0.4 "-m s -b 192"     "1000:0.3 6500:0.1" "750:0.25 11000:0.08"
fixture stereo_44k_crc    44100 0.4 "-m s -b 224 -p"  "600:0.3 3300:0.12" "900:0.3 8000:0.1"
# Frames of 1728 bytes, longer than half the window's refill threshold: the end-of-stream rule
# for a cut last frame can be seen on it.
fixture stereo_32k_384    32000 0.4 "-m s -b 384"     "700:0.3 2900:0.1" "1100:0.3 5100:0.1"
# Joint stereo: the two channels differ below 2 kHz and share one 9 kHz sine (at two levels),
# so the intensity-coded subbands carry what the signal really has. Padding is switched on.
fixture joint_44k_pad     44100 0.4 "-m j -b 128 -d"  "500:0.3 9000:0.1" "1300:0.25 9000:0.05"
# Dual channel: two unrelated programmes, a harmonic one and an inharmonic one.
fixture dual_32k          32000 0.4 "-m d -b 192"     "220:0.2 440:0.1 660:0.05" "1234:0.25 4321:0.1"
# MPEG-2 low sampling frequencies.
fixture mono_16k          16000 0.4 "-m m -b 32"      "500:0.3 2500:0.1"
fixture stereo_22k        22050 0.4 "-m s -b 96"      "440:0.3 5000:0.1" "1000:0.25 7000:0.06"
fixture joint_24k_crc     24000 0.4 "-m j -b 96 -p"   "350:0.3 6000:0.08" "800:0.3 6000:0.04"
