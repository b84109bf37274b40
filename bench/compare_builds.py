#!/usr/bin/env python3
"""Converts every conformance stream with two builds of sarvelin and compares their WAV output.

    bench/compare_builds.py BEFORE AFTER [VECTORS]

VECTORS defaults to ../shared/vectors beside the source tree (or $SARVELIN_VECTORS). Prints per
stream the samples compared, how many differ, how many by more than 1, the largest difference and
the RMS of the difference in LSB, and a line for all streams together; exits with 1 when a stream
has a difference beyond 1 LSB on more than 0.1 % of its samples or an RMS difference above
0.05 LSB, or when the outputs differ in length, or when only one of the builds converts a stream.
"""
import array, math, os, subprocess, sys, tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
before, after = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
vectors = sys.argv[3] if len(sys.argv) > 3 else os.environ.get(
    "SARVELIN_VECTORS", os.path.join(root, "..", "shared", "vectors"))
streams = sorted(f for f in os.listdir(vectors) if f.endswith(".bit"))
if not streams:
    sys.exit("compare_builds.py: no *.bit streams in %s" % vectors)


def samples(exe, stream, work):
    # sarvelin takes a word beginning with "/" for an option: relative names, run in the folder.
    src = os.path.join(work, "in.mp3")
    if os.path.lexists(src):
        os.remove(src)
    os.symlink(os.path.join(os.path.abspath(vectors), stream), src)
    out = os.path.join(work, "out.wav")
    if os.path.exists(out):
        os.remove(out)
    code = subprocess.run([exe, "in.mp3", "out.wav"], cwd=work, stdout=subprocess.DEVNULL).returncode
    if code != 0:
        return code
    data = open(os.path.join(work, "out.wav"), "rb").read()[44:]
    pcm = array.array("h")
    pcm.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder != "little":
        pcm.byteswap()
    return pcm


failed = False
total = {"n": 0, "diff": 0, "over": 0, "sq": 0}
print("%-24s %9s %8s %6s %4s %8s" % ("stream", "samples", "differ", ">1", "max", "RMS"))
with tempfile.TemporaryDirectory() as work:
    for stream in streams:
        a, b = samples(before, stream, work), samples(after, stream, work)
        if isinstance(a, int) or isinstance(b, int):
            # A stream that a build does not convert (its first frame is refused, say) must be
            # refused by the other one too.
            same = isinstance(a, int) and isinstance(b, int) and a == b
            print("%-24s not converted: exit %s and %s" % (stream[:-4], a if isinstance(a, int) else 0,
                                                          b if isinstance(b, int) else 0))
            failed = failed or not same
            continue
        if len(a) != len(b):
            print("%-24s lengths differ: %d and %d" % (stream, len(a), len(b)))
            failed = True
        n = min(len(a), len(b))
        diff = over = sq = biggest = 0
        for x, y in zip(a, b):
            d = abs(x - y)
            if d:
                diff += 1
                sq += d * d
                over += d > 1
                biggest = max(biggest, d)
        rms = math.sqrt(sq / n) if n else 0.0
        print("%-24s %9d %8d %6d %4d %8.4f" % (stream[:-4], n, diff, over, biggest, rms))
        if n and (over > 0.001 * n or rms > 0.05):
            failed = True
        for k, v in (("n", n), ("diff", diff), ("over", over), ("sq", sq)):
            total[k] += v
n = total["n"]
print("%-24s %9d %8d %6d %4s %8.4f" % ("all", n, total["diff"], total["over"], "",
                                      math.sqrt(total["sq"] / n) if n else 0.0))
sys.exit(1 if failed else 0)
