#!/usr/bin/env bash
# Times sarvelin converting 10-minute MPEG audio streams (synthesised music) to WAV, against
# mpg123 and ffmpeg doing the same, and prints per stream the median wall-clock and CPU times of
# each and the ratios, then a summary of the CPU-time ratios over all streams.
#
#   bench/run.sh [SARVELIN [RUNS [STREAM...]]]
#
# SARVELIN defaults to build/release/sarvelin. Each command runs once to warm up, then RUNS
# times (default 15), the three commands taking turns run by run in a rotating order, so that a
# slow drift of the machine does not favour one of them. STREAM names (see `streams` below)
# choose some of the streams; the default is all. Needs mpg123, ffmpeg and python3, and sox,
# twolame and lame for the first run, which makes the streams and caches them in build/bench/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$root/build/release/sarvelin}"
runs="${2:-15}"
chosen=("${@:3}")

# name | what it is | make_sample.sh arguments after OUT (seconds, kbit/s, encoder options)
streams=(
  "music-600s-192k.mp2|Layer II, 44.1 kHz stereo, 192 kbit/s|600 192"
  "music-600s-128k-joint.mp3|Layer III, 44.1 kHz joint stereo, 128 kbit/s|600 128 -m j"
  "music-600s-320k-stereo.mp3|Layer III, 44.1 kHz stereo, 320 kbit/s|600 320 -m s"
  "music-600s-22k-mono-64k.mp3|Layer III, MPEG-2 22.05 kHz single channel, 64 kbit/s|600 64 -m m --resample 22.05"
  "music-600s-8k-mono-24k.mp3|Layer III, MPEG 2.5 8 kHz single channel, 24 kbit/s|600 24 -m m --resample 8"
)

for tool in mpg123 ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is not on PATH" >&2; exit 1; }
done
[[ -x "$exe" ]] || { echo "run.sh: no executable at $exe (build it, or pass its path)" >&2; exit 1; }
exe="$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: RUNS must be a positive whole number" >&2; exit 1; }

cache="$root/build/bench"
mkdir -p "$cache"
selected=()
for entry in "${streams[@]}"; do
  name="${entry%%|*}"
  if [[ ${#chosen[@]} -gt 0 && ! " ${chosen[*]} " == *" $name "* ]]; then continue; fi
  rest="${entry#*|}"
  if [[ ! -s "$cache/$name" ]]; then
    echo "Making $name in $cache (once) ..."
    # shellcheck disable=SC2086  # the arguments are words on purpose
    "$root/samples/make_sample.sh" "$cache/$name.part.${name##*.}" ${rest#*|}
    mv "$cache/$name.part.${name##*.}" "$cache/$name"
  fi
  selected+=("$name|${rest%%|*}")
done
[[ ${#selected[@]} -gt 0 ]] || { echo "run.sh: no stream is named ${chosen[*]}" >&2; exit 1; }

# The commands run in the cache folder and name their files relative to it: sarvelin takes a
# word that begins with "/" for an option, as on the command line it was made for.
cd "$cache"
out="$(mktemp -d "$cache/out.XXXXXX")"
trap 'rm -rf "$out"' EXIT

decoder="$(mpg123 --test-cpu 2>&1 | sed -n 's/^Supported decoders: //p' | cut -d' ' -f1)"
echo "mpg123 decoder: ${decoder:-default}"
echo "Cores: $(nproc)"

python3 - "$exe" "$runs" "${out##*/}" "${decoder}" "${selected[@]}" <<'EOF'
import os, statistics, struct, subprocess, sys, time

exe, runs, dir, decoder = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
streams = [s.split("|", 1) for s in sys.argv[5:]]

# All three write a 16-bit PCM WAV file at the stream's rate and channel count into one folder.
# ffmpeg: -threads 1 keeps its decoder on one thread, as the others are (ffmpeg 5 runs the rest
# of its pipeline on the main thread); its default decoders are the floating-point ones,
# followed by its conversion to 16-bit. mpg123 runs its fastest decoder for this CPU, as users
# have it, named explicitly.
def commands(stream):
    mpg123 = ["mpg123", "-q"] + (["--cpu", decoder] if decoder else []) + ["-e", "s16"]
    return {
        "sarvelin": [exe, stream, dir + "/sarvelin.wav"],
        "mpg123": mpg123 + ["-w", dir + "/mpg123.wav", stream],
        "ffmpeg": ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1",
                   "-i", stream, "-c:a", "pcm_s16le", "-y", dir + "/ffmpeg.wav"],
    }

# One run: wall-clock time, and the CPU time (user + system) of the child from wait4.
def run(argv):
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("run.sh: %s exited with %d" % (" ".join(argv), child.returncode))
    return wall, usage.ru_utime + usage.ru_stime

# Seconds of sound in a WAV file's data chunk, so that a conversion that wrote something else
# shows.
def seconds(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    at, rate = 12, 0
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"fmt ":
            rate = struct.unpack("<I", data[at + 16:at + 20])[0]  # byte rate
        if tag == b"data":
            return size / rate if rate else -1
        at += 8 + size + (size & 1)
    return -1

names = ("sarvelin", "mpg123", "ffmpeg")
summary = []
for stream, what in streams:
    cmds = commands(stream)
    print("\n%s: %s, %d bytes" % (stream, what, os.path.getsize(stream)))
    for name in names:
        run(cmds[name])
    lengths = {name: seconds(os.path.join(dir, name + ".wav")) for name in names}
    print("  sound written: " + ", ".join("%s %.3f s" % (n, lengths[n]) for n in names))
    # sarvelin writes every frame, the encoder's info frame and the padding of the last frame
    # included; the others may leave those out. More than that would be different work.
    if max(lengths.values()) - min(lengths.values()) > 0.001 * max(lengths.values()):
        print("  warning: the outputs differ in length")
    wall = {n: [] for n in names}
    cpu = {n: [] for n in names}
    for r in range(runs):
        for i in range(len(names)):
            name = names[(i + r) % len(names)]
            w, c = run(cmds[name])
            wall[name].append(w)
            cpu[name].append(c)
    median = lambda xs: statistics.median(xs)
    print("  %-10s %12s %12s %6s" % ("command", "wall (s)", "cpu (s)", "runs"))
    for name in names:
        print("  %-10s %12.3f %12.3f %6d" % (name, median(wall[name]), median(cpu[name]), runs))
    ratios = []
    for peer in ("mpg123", "ffmpeg"):
        rw = median(wall["sarvelin"]) / median(wall[peer])
        rc = median(cpu["sarvelin"]) / median(cpu[peer])
        ratios.append(rc)
        print("  sarvelin / %-7s wall %.2f, cpu %.2f" % (peer, rw, rc))
    summary.append((stream, ratios))

print("\nCPU time of sarvelin over its peers' (medians; below 1: sarvelin is faster)")
print("%-30s %10s %10s" % ("stream", "/ mpg123", "/ ffmpeg"))
for stream, (m, f) in summary:
    print("%-30s %10.2f %10.2f" % (stream, m, f))
EOF
