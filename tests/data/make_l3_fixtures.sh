#!/usr/bin/env bash
# Regenerates the small Layer III fixtures of this folder (see README.md) from synthesised signals,
# and prints what each stream holds (frames, info frame, block types), as the README lists it.
# Needs lame and python3 on PATH. Run from anywhere: ./make_l3_fixtures.sh
#
# Every channel is a sum of sines under an envelope,
#   x[n] = 32768 * e(n) * sum(a * sin(2 pi f n / rate)),
# rounded to the nearest integer, no dither, so that a test can build the same signal from the
# table in README.md and in tests/streams/layer3_streams_test.cpp. e(n) is 1 for a steady signal;
# for an "attack" signal it is exp(-(n mod P) / D) with P = rate / 5 (a burst every 0.2 s) and
# D = rate / 50 (a 20 ms decay): each burst starts at full level out of near silence, which makes
# the encoder switch to short blocks there. The output is the same on every run.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for tool in lame python3; do
  command -v "$tool" >/dev/null || { echo "make_l3_fixtures.sh: $tool is not on PATH" >&2; exit 1; }
done

# synth OUT.wav RATE SECONDS ENVELOPE "LEFT SINES" ["RIGHT SINES"]
# A list of sines is "f:a f:a ...": frequency in Hz, amplitude as a fraction of full scale.
synth() {
  python3 - "$@" <<'EOF'
import math, struct, sys, wave
out, rate, seconds, envelope = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
channels = [[tuple(map(float, s.split(":"))) for s in c.split()] for c in sys.argv[5:]]
period, decay = rate // 5, rate / 50
pcm = bytearray()
for n in range(round(seconds * rate)):
    e = math.exp(-(n % period) / decay) if envelope == "attack" else 1.0
    for sines in channels:
        x = 32768 * e * sum(a * math.sin(2 * math.pi * f * n / rate) for f, a in sines)
        pcm += struct.pack("<h", max(-32768, min(32767, math.floor(x + 0.5))))
with wave.open(out, "wb") as w:
    w.setnchannels(len(channels))
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(bytes(pcm))
EOF
}

# Prints a stream's frames: count, info frame, bit rates, and granules by block type.
report() {
  python3 - "$@" <<'EOF'
import sys
RATES = {3: (44100, 48000, 32000), 2: (22050, 24000, 16000), 0: (11025, 12000, 8000)}
KBITS = {3: (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320),
         2: (0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160)}
KBITS[0] = KBITS[2]

def header(b, i):
    if i + 4 > len(b) or b[i] != 0xFF or b[i + 1] & 0xE6 != 0xE2 or b[i + 1] & 0x18 == 0x08:
        return None
    if b[i + 2] >> 4 == 15 or (b[i + 2] >> 2) & 3 == 3:
        return None
    return b[i + 1:i + 4]

def bits(b, at):
    pos = at * 8
    def get(n):
        nonlocal pos
        v = 0
        for _ in range(n):
            v = v << 1 | (b[pos >> 3] >> (7 - (pos & 7))) & 1
            pos += 1
        return v
    return get

for path in sys.argv[1:]:
    b = open(path, "rb").read()
    i = 0
    if b[:3] == b"ID3":
        i = 10 + sum(b[6 + k] << (21 - 7 * k) for k in range(4)) + (10 if b[5] & 0x10 else 0)
    tag, first = i, header(b, i)
    frames, lengths, kbits, blocks, info, ms, free = 0, set(), set(), [0, 0, 0, 0], "", 0, 0
    while (h := header(b, i)) is not None:
        version, lsf = (h[0] >> 3) & 3, (h[0] >> 3) & 3 != 3
        rate, index = RATES[version][(h[1] >> 2) & 3], h[1] >> 4
        channels, crc = 1 if h[2] >> 6 == 3 else 2, 2 if not h[0] & 1 else 0
        pad = (h[1] >> 1) & 1
        if index == 0:  # free format: every frame as long as the first, plus its padding byte
            if not free:
                same = lambda j: header(b, j) is not None and b[j + 1] == h[0] and b[j + 2] & 0xFC == h[1] & 0xFC
                j = i + 5
                while j < len(b) and not (same(j) and same(2 * j - i)):
                    j += 1
                free = j - i - pad
            length = free + pad
        else:
            kbits.add(KBITS[version][index])
            length = (72 if lsf else 144) * KBITS[version][index] * 1000 // rate + pad
        side = i + 4 + crc
        width = (9 if channels == 1 else 17) if lsf else (17 if channels == 1 else 32)
        # lame places its tag after the side information as if there were no CRC: with one,
        # the tag's first two bytes are the last two of the side information.
        if frames == 0 and b[i + 4 + width:i + 8 + width] in (b"Xing", b"Info"):
            info = b[i + 4 + width:i + 8 + width].decode()
        else:
            get = bits(b, side)
            get(8 if lsf else 9)
            get(channels if lsf else (5 if channels == 1 else 3) + 4 * channels)
            for _ in range(1 if lsf else 2):
                for _ in range(channels):
                    get(12 + 9 + 8 + (9 if lsf else 4))
                    if get(1):
                        blocks[get(2)] += 1
                        get(1 + 10 + 9)
                    else:
                        blocks[0] += 1
                        get(15 + 7)
                    get(2 if lsf else 3)
            ms += h[2] >> 6 == 1 and (h[2] >> 4) & 2 != 0
        frames += 1
        lengths.add(length)
        i += length
    print("%s: %s%d frames%s, %s bytes, %s kbit/s, granules by block type %s%s%s" % (
        path.rsplit("/", 1)[-1], "%d-byte tag, " % tag if tag else "", frames,
        " (the first an %s frame)" % info if info else "",
        "-".join(map(str, sorted({min(lengths), max(lengths)}))),
        "-".join(map(str, sorted({min(kbits), max(kbits)}))) if kbits else "free",
        blocks, ", mid/side in %d" % ms if ms else "",
        ", %d bytes after the last frame" % (len(b) - i) if i != len(b) else ""))
EOF
}

made=()
# fixture NAME RATE ENVELOPE "LAME OPTIONS" "LEFT SINES" ["RIGHT SINES"]
# One second of signal; lame is told the rate, so that it never resamples.
fixture() {
  local name="$1" rate="$2" envelope="$3" options="$4"
  shift 4
  synth "$work/$name.wav" "$rate" 1.0 "$envelope" "$@"
  # shellcheck disable=SC2086  # the options are words on purpose
  lame --quiet --resample "$(awk -v r="$rate" 'BEGIN { print r / 1000 }')" $options \
    "$work/$name.wav" "$here/$name.mp3"
  made+=("$here/$name.mp3")
}

# MPEG-1.
fixture mono_32k_notag      32000 steady "-m m -b 56 -t"       "400:0.3 1700:0.15 3100:0.1"
fixture stereo_44k          44100 steady "-m s -b 128"         "600:0.3 3300:0.12" "900:0.3 8000:0.1"
# The channels share their sines at nearly equal levels: mid/side in every frame.
fixture joint_44k           44100 steady "-m j -b 128"         "500:0.3 2500:0.1 7000:0.04" "500:0.25 2500:0.12 7000:0.03"
fixture joint_48k_crc       48000 steady "-m j -b 192 -p"      "700:0.3 4000:0.1 11000:0.03" "700:0.28 4000:0.1 11000:0.04"
# Free format with frames of 2880 bytes, longer than the pipeline's usual refill threshold.
fixture stereo_32k_free640  32000 steady "-m s --freeformat -b 640" "700:0.3 2900:0.1" "1100:0.3 5100:0.1"
fixture mono_48k_vbr        48000 steady "-m m -V 2"           "300:0.35 2200:0.12 9000:0.03"
fixture attack_stereo_44k   44100 attack "-m s -b 160"         "600:0.3 3300:0.12" "900:0.3 8000:0.1"
fixture attack_joint_44k    44100 attack "-m j -b 160"         "500:0.3 2500:0.1" "500:0.25 2500:0.12"
# Content below 1.7 kHz only: the half-rate and quarter-rate outputs keep all of it.
fixture low_stereo_44k      44100 steady "-m s -b 128"         "250:0.3 900:0.1" "400:0.3 1300:0.1"
fixture low_joint_44k       44100 steady "-m j -b 128"         "250:0.3 900:0.1 1300:0.04" "250:0.27 900:0.11 1300:0.03"
# MPEG-2.
fixture mono_16k            16000 steady "-m m -b 32"          "500:0.3 2500:0.1"
fixture stereo_22k_crc      22050 steady "-m s -b 64 -p"       "440:0.3 5000:0.1" "1000:0.25 7000:0.06"
fixture joint_24k           24000 steady "-m j -b 64"          "350:0.3 3000:0.1 6000:0.04" "350:0.27 3000:0.1 6000:0.05"
fixture joint_22k_vbr       22050 steady "-m j -V 5"           "440:0.3 3000:0.1" "440:0.3 3000:0.08 5000:0.03"
fixture mono_24k_free       24000 steady "-m m --freeformat -b 40" "350:0.3 3000:0.1"
fixture attack_mono_22k     22050 attack "-m m -b 48"          "440:0.3 2500:0.1"
fixture low_joint_22k       22050 steady "-m j -b 64"          "250:0.3 900:0.1 1300:0.04" "250:0.27 900:0.11 1300:0.03"
# MPEG 2.5.
fixture mono_8k_notag        8000 steady "-m m -b 16 -t"       "300:0.3 1200:0.1"
fixture stereo_11k          11025 steady "-m s -b 32"          "440:0.3 2000:0.1" "650:0.3 3000:0.08"
fixture joint_12k_crc       12000 steady "-m j -b 32 -p"       "350:0.3 2200:0.1" "350:0.28 2200:0.1 4000:0.03"
fixture attack_mono_8k       8000 attack "-m m -b 24"          "300:0.3 1200:0.1"
# joint_44k again behind an ID3v2 tag of 70 kB, larger than the pipeline's 60000-byte window.
fixture id3_joint_44k       44100 steady "-m j -b 128 --add-id3v2 --pad-id3v2-size 70000" \
  "500:0.3 2500:0.1 7000:0.04" "500:0.25 2500:0.12 7000:0.03"

report "${made[@]}"
