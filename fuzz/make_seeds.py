#!/usr/bin/env python3
"""Writes a seed corpus for decoder_fuzz: a few frames of short streams, each behind the two
selector bytes of the fuzz target (flags, buffer size).

    fuzz/make_seeds.py OUTDIR [VECTORS]

VECTORS defaults to ../shared/vectors beside the source tree; streams that are absent are passed
over. Layer III streams give their first frames (main data complete) and a run of frames from
the middle (main data that refers to frames that are not there); the Layer II and Layer III
fixtures of tests/data and samples/ give their first bytes. Every seed stays below 4 kB.
"""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAX_SEED = 4000

# (stream, offset of the first header, selector byte 0). Byte 0 holds the rate shift in bits 0-1,
# the sample width in bits 2-3 (2 or 3: 8-bit) and the channel choice in bits 4-5 (1 mean,
# 2 left, 3 right), so the seeds start out spread over the output routines.
LAYER3 = [
    ("l3-si_block.bit", 0, 0x00),        # MPEG-1 44.1 kHz mono, block switching
    ("l3-si_huff.bit", 0, 0x01),         # every Huffman table
    ("l3-si.bit", 0, 0x08),
    ("l3-hecommon.bit", 0, 0x10),        # MPEG-1 stereo
    ("l3-compl.bit", 0, 0x02),           # 48 kHz
    ("l3-he_32khz.bit", 0, 0x09),
    ("l3-he_mode.bit", 0, 0x20),         # mode changes
    ("l3-sin1k0db.bit", 215, 0x30),      # joint stereo (mid/side)
    ("M2L3_compl24.bit", 0, 0x00),       # MPEG-2 24 kHz mono
    ("M2L3_noise.bit", 0, 0x11),         # MPEG-2 22.05 kHz joint stereo
    ("M2L3_bitrate_16_all.bit", 0, 0x0A),
    ("l3-test46.bit", 0, 0x21),          # MPEG-2 joint stereo with intensity
    ("ILL2_layer3.bit", 0, 0x31),
]
# Free-format streams (no length in the header) and one behind a tag: plain prefixes.
FREE = [
    ("l3-he_free.bit", 0, 0x00),
    ("l3-nonstandard-big-iscf.bit", 7, 0x10),  # MPEG 2.5 12 kHz stereo
    ("l3-nonstandard-id3v2.bit", 0, 0x00),     # behind an ID3v2 tag
]

L3_BITRATES = {
    1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0],
    0: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0],
}
RATES = {1: [44100, 48000, 32000], 0: [22050, 24000, 16000]}


def frame_length(data, at):
    """Length of the Layer III frame at `at` with padding, or 0."""
    if at + 4 > len(data) or data[at] != 0xFF or (data[at + 1] & 0xE0) != 0xE0:
        return 0
    mpeg25 = (data[at + 1] & 0x10) == 0
    id_bit = (data[at + 1] >> 3) & 1
    bitrate = L3_BITRATES[id_bit][data[at + 2] >> 4]
    rate_index = (data[at + 2] >> 2) & 3
    if bitrate == 0 or rate_index == 3:
        return 0
    rate = RATES[id_bit][rate_index] // (2 if mpeg25 else 1)
    per = 144000 if id_bit == 1 else 72000
    return per * bitrate // rate + ((data[at + 2] >> 1) & 1)


def frames(data, start):
    """Offsets of the consecutive frames from `start`."""
    out = []
    at = start
    while True:
        n = frame_length(data, at)
        if n == 0:
            return out
        out.append((at, n))
        at += n


def run_of_frames(data, frame_list, first, count):
    """Bytes of up to `count` frames from frame `first`, within MAX_SEED bytes."""
    if first >= len(frame_list):
        return b""
    begin = frame_list[first][0]
    end = begin
    for at, n in frame_list[first:first + count]:
        if at + n - begin > MAX_SEED:
            break
        end = at + n
    return data[begin:end]


def write(outdir, name, selector, body):
    if not body:
        return
    with open(os.path.join(outdir, name), "wb") as f:
        f.write(bytes([selector, 0]) + body[:MAX_SEED])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    outdir = sys.argv[1]
    vectors = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "..", "shared", "vectors")
    os.makedirs(outdir, exist_ok=True)

    for name, start, selector in LAYER3:
        path = os.path.join(vectors, name)
        if not os.path.exists(path):
            continue
        data = open(path, "rb").read()
        frame_list = frames(data, start)
        stem = os.path.splitext(name)[0]
        write(outdir, stem + "-head", selector, run_of_frames(data, frame_list, 0, 6))
        write(outdir, stem + "-middle", selector ^ 0x05, run_of_frames(data, frame_list, 20, 4))

    for name, start, selector in FREE:
        path = os.path.join(vectors, name)
        if os.path.exists(path):
            stem = os.path.splitext(name)[0]
            write(outdir, stem + "-head", selector, open(path, "rb").read()[start:start + 3000])

    # The fixtures of every layer: their first bytes (a frame or two of the long free-format ones).
    fixtures = []
    for folder in ("tests/data", "samples"):
        full = os.path.join(ROOT, folder)
        if os.path.isdir(full):
            fixtures += [os.path.join(full, f) for f in sorted(os.listdir(full))
                         if f.endswith((".mp2", ".mp3"))]
    for i, path in enumerate(fixtures):
        write(outdir, "fixture-" + os.path.basename(path), (i * 0x15) & 0x3F, open(path, "rb").read()[:MAX_SEED])


if __name__ == "__main__":
    main()
