#!/usr/bin/env python3
"""Writes a seed corpus for decoder_fuzz: a few frames of short streams, each behind the two
selector bytes of the fuzz target (flags, buffer size).

    fuzz/make_seeds.py OUTDIR [VECTORS]

VECTORS defaults to ../shared/vectors beside the source tree; streams that are absent are passed
over. Layer III streams give their first frames (main data complete) and a run of frames from
the middle (main data that refers to frames that are not there); the Layer II and Layer III
fixtures of tests/data and samples/ give their first bytes. These seeds stay below 4 kB.

Damaged seeds follow, made from runs of frames of the same streams: junk, zeros, a cleared sync,
a forbidden bit rate, frames cut short, tags before, between and after the frames, a RIFF/WAVE
file with more chunks than the usual two, streams of two kinds joined. They stay below 16 kB and
come out the same on every run (a fixed random seed).
"""

import os
import random
import struct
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

    write_damaged(outdir, vectors)


# ---- Damaged streams ----------------------------------------------------------------------------

MAX_DAMAGED = 16000

# Bit rates in kbit/s by (MPEG-1 or not, layer code): layer code 3 is Layer I, 2 Layer II,
# 1 Layer III; the low sampling frequencies share one table for Layers II and III.
ALL_BITRATES = {
    (True, 3): [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0],
    (True, 2): [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0],
    (True, 1): L3_BITRATES[1],
    (False, 3): [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0],
    (False, 2): L3_BITRATES[0],
    (False, 1): L3_BITRATES[0],
}


def any_frame(data, at):
    """(length with padding, kind) of the frame of any layer at `at`; (0, None) when there is
    none (free format included)."""
    if at + 4 > len(data) or data[at] != 0xFF or (data[at + 1] & 0xE0) != 0xE0:
        return 0, None
    version = (data[at + 1] >> 3) & 3  # 3 MPEG-1, 2 MPEG-2, 0 MPEG 2.5
    layer = (data[at + 1] >> 1) & 3
    bitrate_index = data[at + 2] >> 4
    rate_index = (data[at + 2] >> 2) & 3
    if version == 1 or layer == 0 or rate_index == 3 or bitrate_index in (0, 15):
        return 0, None
    mpeg1 = version == 3
    rate = [44100, 48000, 32000][rate_index] >> (0 if mpeg1 else (1 if version == 2 else 2))
    bitrate = ALL_BITRATES[(mpeg1, layer)][bitrate_index] * 1000
    pad = (data[at + 2] >> 1) & 1
    if layer == 3:
        length = (12 * bitrate // rate + pad) * 4
    elif layer == 2 or mpeg1:
        length = 144 * bitrate // rate + pad
    else:
        length = 72 * bitrate // rate + pad
    return length, (version, layer, rate_index)


def frames_of(data):
    """The frames of the stream from its first chain of three frames of one kind."""
    for start in range(len(data) - 4):
        n, kind = any_frame(data, start)
        if n == 0:
            continue
        m, kind2 = any_frame(data, start + n)
        if kind2 != kind or any_frame(data, start + n + m)[1] != kind:
            continue
        out = []
        at = start
        while True:
            n, k = any_frame(data, at)
            if n == 0 or k != kind or at + n > len(data):
                return out
            out.append(data[at:at + n])
            at += n
    return []


# Runs of frames to damage: (stream, first frame, frames, where to look first). tests/data are
# this repository's fixtures, the rest the conformance streams; a stream that is absent is
# passed over, and so is the run that needs it.
SOURCES = {
    "l3": ("tests/data/joint_44k.mp3", 10, 20),      # MPEG-1 Layer III 44.1 kHz, 418 bytes
    "l2": ("tests/data/stereo_48k.mp2", 2, 14),      # MPEG-1 Layer II 48 kHz, 576 bytes
    "l1": ("l1-fl1.bit", 4, 20),                     # MPEG-1 Layer I
    "lsf": ("tests/data/joint_24k.mp3", 4, 24),      # MPEG-2 Layer III 24 kHz
    "m25": ("tests/data/joint_12k_crc.mp3", 2, 20),  # MPEG 2.5 Layer III 12 kHz with CRC
    "vbr": ("tests/data/mono_48k_vbr.mp3", 2, 20),   # MPEG-1 Layer III, bit rate varying
}


def load_runs(vectors):
    runs = {}
    for key, (name, first, count) in SOURCES.items():
        path = os.path.join(ROOT, name) if name.startswith("tests/") else os.path.join(vectors, name)
        if not os.path.exists(path):
            continue
        fl = frames_of(open(path, "rb").read())
        if len(fl) >= 8:
            run = fl[first:first + count]
            while sum(map(len, run)) > 7000:
                run = run[:-1]
            runs[key] = run
    return runs


def junk(rng, n, no_sync=True):
    """n random bytes; without 0xFF unless asked, so that they begin no frame."""
    top = 0xFE if no_sync else 0xFF
    return bytes(rng.randint(0, top) for _ in range(n))


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v2(body_bytes, size_delta=0, footer=False):
    """An ID3v2.4 tag holding a title frame and zero padding; its size field off by
    size_delta; with a footer ("3DI") when asked."""
    title = b"\x03" + b"damaged seed"
    frame = b"TIT2" + syncsafe(len(title)) + b"\x00\x00" + title
    body = frame + bytes(max(0, body_bytes - len(frame)))
    flags = 0x10 if footer else 0
    size = syncsafe(len(body) + size_delta)
    tag = b"ID3\x04\x00" + bytes([flags]) + size + body
    if footer:
        tag += b"3DI\x04\x00" + bytes([flags]) + size
    return tag


def apev2(with_header=True):
    """An APEv2 tag of two items: header (when asked), items, footer."""
    items = b""
    for key, value in ((b"Title", b"damaged seed"), (b"Artist", b"fuzz")):
        items += struct.pack("<II", len(value), 0) + key + b"\x00" + value
    size = len(items) + 32  # items and footer
    has_header = 1 << 31 if with_header else 0

    def record(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, size, 2, flags) + bytes(8)

    return (record(has_header | 1 << 29) if with_header else b"") + items + record(has_header)


def id3v1(extended=False):
    tag = b"TAG" + b"damaged seed".ljust(30, b"\x00") + b"fuzz".ljust(30, b"\x00") + bytes(30) \
        + b"2027" + bytes(28) + b"\x00\x07" + b"\x0c"
    if extended:
        tag = b"TAG+" + b"damaged seed, extended".ljust(60, b"\x00") + bytes(120) \
            + b"\x00" + b"Rock".ljust(30, b"\x00") + b"000:00" + b"000:09" + tag
    return tag


def lyrics3v2():
    fields = b"IND0000210" + b"LYR00021[00:00]damaged seed"
    block = b"LYRICSBEGIN" + fields
    return block + b"%06d" % len(block) + b"LYRICS200"


def lyrics3v1():
    return b"LYRICSBEGIN" + b"damaged seed" + b"LYRICSEND"


def riff(payload, list_chunk=True, chunk_after=True):
    """A RIFF/WAVE file around MPEG audio: fmt, fact, a LIST chunk of odd length (padded) ahead
    of the data chunk, and a chunk behind it."""
    fmt = struct.pack("<HHIIHHH", 0x55, 2, 44100, 16000, 1, 0, 12) \
        + struct.pack("<HIHHH", 1, 2, 418, 1, 1393)
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    chunks += b"fact" + struct.pack("<II", 4, 1152 * 20)
    if list_chunk:
        info = b"INFO" + b"INAM" + struct.pack("<I", 13) + b"damaged seed\x00"
        chunks += b"LIST" + struct.pack("<I", len(info)) + info + b"\x00"
    chunks += b"data" + struct.pack("<I", len(payload)) + payload
    if len(payload) & 1:
        chunks += b"\x00"
    if chunk_after:
        chunks += b"id3 " + struct.pack("<I", 16) + b"ID3\x04" + bytes(12)
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def damaged_seeds(runs, rng):
    """(name, selector byte 0, buffer choice, bytes) of every damaged seed."""
    seeds = []

    def add(name, key, body, selector=0, buffer_choice=0):
        if body:
            seeds.append((name + "-" + key, selector, buffer_choice, body))

    def joined(run):
        return b"".join(run)

    for i, (key, run) in enumerate(sorted(runs.items())):
        k = len(run) // 2
        sel = (i * 0x13) & 0x3F
        buf = i % 3  # 60000, 9000 and 5001 bytes: scans that cross refills of the window
        f = list(run)

        add("junk-between", key, joined(f[:k]) + junk(rng, 700) + joined(f[k:]), sel, buf)

        g = list(f)
        g[k] = b"\x00" + bytes([g[k][1] & 0x1F]) + g[k][2:]
        add("cleared-sync", key, joined(g), sel ^ 0x01, buf)

        g = list(f)
        g[k] = g[k][:2] + bytes([g[k][2] | 0xF0]) + g[k][3:]
        add("bitrate-15", key, joined(g), sel ^ 0x04, buf)

        g = list(f)
        g[k] = g[k][:len(g[k]) // 2]
        add("half-frame", key, joined(g), sel ^ 0x10, buf)

        g = list(f)
        g[k] = g[k][:-1]
        add("one-byte-short", key, joined(g), sel, (buf + 1) % 3)

        add("zeros-between", key, joined(f[:k]) + bytes(900) + joined(f[k:]), sel ^ 0x02, buf)

        g = list(f)
        n = len(g[k])
        g[k] = g[k][:8] + junk(rng, n // 2, no_sync=False) + g[k][8 + n // 2:]
        add("junk-inside", key, joined(g), sel ^ 0x20, buf)

        add("leading-junk", key, junk(rng, 1500, no_sync=False) + joined(f), sel, (buf + 2) % 3)

    l3 = runs.get("l3")
    l2 = runs.get("l2")
    lsf = runs.get("lsf")
    if l3:
        body = joined(l3)
        add("id3v2-size-plus2", "l3", id3v2(600, +2) + body, 0x00, 0)
        add("id3v2-size-minus2", "l3", id3v2(600, -2) + body, 0x11, 1)
        add("id3v2-padded", "l3", id3v2(300) + bytes(64) + body, 0x05, 2)
        add("apev2-front", "l3", apev2() + body, 0x12, 0)
        add("tags-end", "l3", body + lyrics3v2() + apev2() + id3v1(), 0x21, 1)
        add("tags-end-id3v2", "l3", body + id3v2(200, footer=True) + lyrics3v1() + id3v1(True), 0x03, 0)
        add("tags-between", "l3", joined(l3[:8]) + id3v2(100) + apev2() + joined(l3[8:]), 0x14, 2)
        add("riff-list", "l3", riff(body), 0x30, 0)
        add("riff-plain", "l3", riff(body, list_chunk=False, chunk_after=False)[:9000], 0x09, 1)
        several = list(l3)
        several[3] = several[3][:-1]                                       # a byte short
        several[6] = b"\x00\x00" + several[6][2:]                          # no sync
        several[9] = several[9][:2] + bytes([several[9][2] | 0xF0]) + several[9][3:]
        several[12] = several[12][:len(several[12]) // 3]                   # cut short
        body = joined(several[:5]) + junk(rng, 333) + joined(several[5:15]) + bytes(77) \
            + joined(several[15:])
        add("several", "l3", body, 0x25, 0)
        add("several", "l3-small-buffer", body, 0x0A, 2)
    if l3 and lsf:
        add("joined", "l3-lsf", joined(l3[:10]) + joined(lsf[:12]), 0x00, 0)
        add("joined", "l3-lsf-l3", joined(l3[:8]) + joined(lsf[:10]) + joined(l3[8:16]), 0x16, 1)
    if l3 and l2:
        add("joined", "l3-l2-l3", joined(l3[:8]) + joined(l2[:6]) + joined(l3[8:14]), 0x31, 0)
        add("joined", "l2-l3-end", joined(l2[:8]) + joined(l3[:6])[:-200], 0x0C, 2)
    return seeds


def write_damaged(outdir, vectors):
    runs = load_runs(vectors)
    rng = random.Random(20270102)
    for name, selector, buffer_choice, body in damaged_seeds(runs, rng):
        with open(os.path.join(outdir, "damaged-" + name), "wb") as f:
            f.write(bytes([selector, buffer_choice]) + body[:MAX_DAMAGED])


if __name__ == "__main__":
    main()
