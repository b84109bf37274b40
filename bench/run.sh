#!/usr/bin/env bash
# Times sarvelin converting 10-minute MPEG audio streams (synthesised music) to WAV, against
# mpg123 and ffmpeg doing the same, and prints per stream the median wall-clock and CPU times of
# each and the ratios, then a summary of the CPU-time ratios over all streams.
#
#   bench/run.sh [SARVELIN [RUNS [STREAM...]]]
#
# SARVELIN defaults to build/release/sarvelin. Each command runs once to warm up, then RUNS
# times (default 15), the three commands taking turns run by run in a rotating order, so that a
# slow drift of the machine does not favour one of them. All of them run pinned to one core, the
# last one unless BENCH_CPU names another. SARVELIN_BEFORE names a second build of sarvelin (an
# earlier commit's, say) to time in the same turns, so that before and after share one sitting. STREAM names (see `streams` below)
# choose some of the streams; the default is all. Needs mpg123, ffmpeg and python3, and sox,
# twolame and lame for the first run, which makes the streams and caches them in build/bench/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$root/build/release/sarvelin}"
runs="${2:-15}"
chosen=("${@:3}")

# name | what it is | make_sample.sh arguments after OUT (seconds, kbit/s, encoder options), or
# "repeat STREAM SECONDS": a conformance stream of the vectors folder repeated, whole, until it
# lasts SECONDS (Debian has no Layer I encoder)
streams=(
  "music-600s-192k.mp2|Layer II, 44.1 kHz stereo, 192 kbit/s|600 192"
  "music-600s-384k.mp2|Layer II, 44.1 kHz stereo, 384 kbit/s|600 384"
  "l1-fl8-600s.mp1|Layer I, 44.1 kHz stereo, 384 kbit/s (l1-fl8 repeated)|repeat l1-fl8.bit 600"
  "music-600s-128k-joint.mp3|Layer III, 44.1 kHz joint stereo, 128 kbit/s|600 128 -m j"
  "music-600s-320k-stereo.mp3|Layer III, 44.1 kHz stereo, 320 kbit/s|600 320 -m s"
  "music-600s-22k-mono-64k.mp3|Layer III, MPEG-2 22.05 kHz single channel, 64 kbit/s|600 64 -m m --resample 22.05"
  "music-600s-8k-mono-24k.mp3|Layer III, MPEG 2.5 8 kHz single channel, 24 kbit/s|600 24 -m m --resample 8"
  "music-600s-8k-joint-16k.mp3|Layer III, MPEG 2.5 8 kHz joint stereo, 16 kbit/s|600 16 -m j --resample 8"
)

for tool in mpg123 ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is not on PATH" >&2; exit 1; }
done
[[ -x "$exe" ]] || { echo "run.sh: no executable at $exe (build it, or pass its path)" >&2; exit 1; }
exe="$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")"
before=""
if [[ -n "${SARVELIN_BEFORE:-}" ]]; then
  [[ -x "$SARVELIN_BEFORE" ]] || { echo "run.sh: no executable at $SARVELIN_BEFORE" >&2; exit 1; }
  before="$(cd "$(dirname "$SARVELIN_BEFORE")" && pwd)/$(basename "$SARVELIN_BEFORE")"
fi

[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: RUNS must be a positive whole number" >&2; exit 1; }

cache="$root/build/bench"
vectors="${SARVELIN_VECTORS:-$root/../shared/vectors}"

# repeat_stream OUT STREAM SECONDS: STREAM (Layer I, whole frames) written again and again until
# the copies last SECONDS.
repeat_stream() {
  python3 - "$@" <<'PY'
import sys
out, stream, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
data = open(stream, "rb").read()
rates, at, frames = (44100, 48000, 32000), 0, 0
while at + 4 <= len(data):
    h = int.from_bytes(data[at:at + 4], "big")
    if h >> 21 != 0x7FF or (h >> 17) & 3 != 3:
        sys.exit("run.sh: %s is not a Layer I stream of whole frames" % stream)
    rate = rates[(h >> 10) & 3]
    at += (12 * 32000 * ((h >> 12) & 15) // rate + ((h >> 9) & 1)) * 4
    frames += 1
if at != len(data) or frames == 0:
    sys.exit("run.sh: %s does not end with a whole frame" % stream)
copies = int(-(-seconds // (frames * 384 / rate)))
with open(out, "wb") as f:
    for _ in range(copies):
        f.write(data)
PY
}
mkdir -p "$cache"
selected=()
for entry in "${streams[@]}"; do
  name="${entry%%|*}"
  if [[ ${#chosen[@]} -gt 0 && ! " ${chosen[*]} " == *" $name "* ]]; then continue; fi
  rest="${entry#*|}"
  if [[ ! -s "$cache/$name" ]]; then
    echo "Making $name in $cache (once) ..."
    args="${rest#*|}"
    if [[ $args == "repeat "* ]]; then
      read -r _ source seconds <<<"$args"
      [[ -s "$vectors/$source" ]] || { echo "run.sh: $vectors/$source is missing" >&2; exit 1; }
      repeat_stream "$cache/$name.part.${name##*.}" "$vectors/$source" "$seconds"
    else
      # shellcheck disable=SC2086  # the arguments are words on purpose
      "$root/samples/make_sample.sh" "$cache/$name.part.${name##*.}" $args
    fi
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
echo "Cores: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$exe" "$runs" "${out##*/}" "${decoder}" "$before" "${selected[@]}" <<'EOF'
import os, statistics, struct, subprocess, sys, time

exe, runs, dir, decoder, before = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
streams = [s.split("|", 1) for s in sys.argv[6:]]

# One core for every command (children inherit the affinity), so that they compete for the
# same caches and clock, and a busy machine moves none of them around.
cpu = int(os.environ.get("BENCH_CPU", max(os.sched_getaffinity(0))))
os.sched_setaffinity(0, {cpu})
print("Pinned to core %d" % cpu)

# All three write a 16-bit PCM WAV file at the stream's rate and channel count into one folder.
# ffmpeg: -threads 1 keeps its decoder on one thread, as the others are (ffmpeg 5 runs the rest
# of its pipeline on the main thread); its default decoders are the floating-point ones,
# followed by its conversion to 16-bit. mpg123 runs its fastest decoder for this CPU, as users
# have it, named explicitly.
def commands(stream):
    mpg123 = ["mpg123", "-q"] + (["--cpu", decoder] if decoder else []) + ["-e", "s16"]
    extra = {"before": [before, stream, dir + "/before.wav"]} if before else {}
    return {**extra,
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

names = ("sarvelin", "mpg123", "ffmpeg") + (("before",) if before else ())
summary = []
for stream, what in streams:
    cmds = commands(stream)
    print("\n%s: %s, %d bytes" % (stream, what, os.path.getsize(stream)))
    for name in names:
        run(cmds[name])
    lengths = {name: seconds(os.path.join(dir, name + ".wav")) for name in names}
    print("  sound written: " + ", ".join("%s %.3f s" % (n, lengths[n]) for n in names))
    if before and open(os.path.join(dir, "before.wav"), "rb").read() != open(os.path.join(dir, "sarvelin.wav"), "rb").read():
        print("  (the two builds of sarvelin wrote different bytes)")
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
    # Spread: the interquartile range of the CPU times, in percent of their median.
    def spread(xs):
        if len(xs) < 4:
            return 100.0 * (max(xs) - min(xs)) / median(xs)
        q = statistics.quantiles(xs, n=4)
        return 100.0 * (q[2] - q[0]) / median(xs)
    print("  %-10s %12s %12s %10s %6s" % ("command", "wall (s)", "cpu (s)", "cpu IQR", "runs"))
    for name in names:
        print("  %-10s %12.3f %12.3f %9.1f%% %6d" % (name, median(wall[name]), median(cpu[name]),
                                                   spread(cpu[name]), runs))
    ratios = []
    for peer in names[1:]:
        rw = median(wall["sarvelin"]) / median(wall[peer])
        rc = median(cpu["sarvelin"]) / median(cpu[peer])
        # The ratios of the runs of one turn, whose spread shows how steady the median ratio is.
        turns = sorted(a / b for a, b in zip(cpu["sarvelin"], cpu[peer]))
        ratios += [rc, turns[len(turns) // 4], turns[(3 * len(turns)) // 4]]
        print("  sarvelin / %-7s wall %.2f, cpu %.2f (turns' quartiles %.2f-%.2f)"
              % (peer, rw, rc, ratios[-2], ratios[-1]))
    summary.append((stream, ratios, spread(cpu["sarvelin"])))

print("\nCPU time of sarvelin over its peers' (medians, with the quartiles of the ratios of the")
print("turns; below 1: sarvelin is faster), and the IQR of sarvelin's CPU times")
print("%-30s" % "stream" + "".join("%18s" % ("/ " + n) for n in names[1:]) + "%8s" % "IQR")
for stream, r, sp in summary:
    print("%-30s" % stream + "".join("%6.2f (%.2f-%.2f)" % tuple(r[3 * i:3 * i + 3]) for i in range(len(names) - 1))
          + "%7.1f%%" % sp)
EOF
