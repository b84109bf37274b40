#!/usr/bin/env bash
# Peak memory and CPU time of sarvelin converting a 3-hour MPEG audio stream (the 10-minute
# Layer III stream of run.sh, 18 times over), against mpg123 and ffmpeg doing the same, and the
# same figures for the 10-minute stream itself: whether memory grows with the input's length.
#
#   bench/long.sh [SARVELIN [RUNS]]
#
# SARVELIN defaults to build/release/sarvelin; each command runs RUNS times (default 3), the
# three taking turns, pinned to one core (the last one unless BENCH_CPU names another), and the
# medians are printed with the peak resident size (getrusage's ru_maxrss of the child). The
# streams are made once in build/bench/ (sox and lame for the 10-minute one; GNU time, Debian's
# package time, measures the runs); the WAV files go
# to a temporary folder there and are removed afterwards (a 3-hour one is 1.9 GB).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$root/build/release/sarvelin}"
runs="${2:-3}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "long.sh: RUNS must be a positive whole number" >&2; exit 1; }
for tool in mpg123 ffmpeg python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "long.sh: $tool is not on PATH" >&2; exit 1; }
done
[[ -x "$exe" ]] || { echo "long.sh: no executable at $exe (build it, or pass its path)" >&2; exit 1; }
exe="$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")"

cache="$root/build/bench"
mkdir -p "$cache"
short="music-600s-128k-joint.mp3"
long="music-3h-128k-joint.mp3"
if [[ ! -s "$cache/$short" ]]; then
  echo "Making $short in $cache (once) ..."
  "$root/samples/make_sample.sh" "$cache/$short.part.mp3" 600 128 -m j
  mv "$cache/$short.part.mp3" "$cache/$short"
fi
if [[ ! -s "$cache/$long" ]]; then
  echo "Making $long in $cache (once) ..."
  for _ in $(seq 18); do cat "$cache/$short"; done >"$cache/$long.part"
  mv "$cache/$long.part" "$cache/$long"
fi

cd "$cache"
out="$(mktemp -d "$cache/out.XXXXXX")"
trap 'rm -rf "$out"' EXIT

python3 - "$exe" "$runs" "${out##*/}" "$short" "$long" <<'EOF'
import os, statistics, subprocess, sys

exe, runs, dir, streams = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
cpu = int(os.environ.get("BENCH_CPU", max(os.sched_getaffinity(0))))
os.sched_setaffinity(0, {cpu})
print("Pinned to core %d, %d runs of each command" % (cpu, runs))

def commands(stream):
    return {
        "sarvelin": [exe, stream, dir + "/sarvelin.wav"],
        "mpg123": ["mpg123", "-q", "-e", "s16", "-w", dir + "/mpg123.wav", stream],
        "ffmpeg": ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1",
                   "-i", stream, "-c:a", "pcm_s16le", "-y", dir + "/ffmpeg.wav"],
    }

# CPU time (user + system) and peak resident size in MiB of one run, as GNU time reports them:
# a child's ru_maxrss from this process would count the Python image it was forked from.
def run(argv):
    report = os.path.join(dir, "time.txt")
    child = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report] + argv,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    if child.returncode != 0:
        sys.exit("long.sh: %s failed" % " ".join(argv))
    user, system, kib = open(report).read().split()[-3:]
    return float(user) + float(system), int(kib) / 1024.0

for stream in streams:
    cmds = commands(stream)
    cpu_times = {name: [] for name in cmds}
    peaks = {name: [] for name in cmds}
    for turn in range(runs):
        names = list(cmds)
        names = names[turn % len(names):] + names[:turn % len(names)]
        for name in names:
            t, m = run(cmds[name])
            cpu_times[name].append(t)
            peaks[name].append(m)
        for f in os.listdir(dir):
            os.remove(os.path.join(dir, f))
    print("\n%s (%.0f MB)" % (stream, os.path.getsize(stream) / 1e6))
    print("  %-10s %10s %14s" % ("command", "cpu (s)", "peak RSS (MiB)"))
    for name in cmds:
        print("  %-10s %10.2f %14.1f" % (name, statistics.median(cpu_times[name]), max(peaks[name])))
    s = statistics.median(cpu_times["sarvelin"])
    print("  sarvelin / mpg123 cpu %.2f, sarvelin / ffmpeg cpu %.2f" %
          (s / statistics.median(cpu_times["mpg123"]), s / statistics.median(cpu_times["ffmpeg"])))
EOF
