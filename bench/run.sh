#!/usr/bin/env bash
# Times sarvelin converting a 10-minute Layer II stream (44.1 kHz stereo, 192 kbit/s, synthesised
# music) to WAV, against mpg123 and ffmpeg doing the same, and prints the medians and the ratios.
#
#   bench/run.sh [SARVELIN [ROUNDS [RUNS]]]
#
# SARVELIN defaults to build/release/sarvelin. Each of ROUNDS (default 3) hyperfine rounds times
# all three commands, RUNS times each (default 5) after one warm-up run; the rounds rotate the
# order of the commands, so that a slow drift of the machine does not favour one of them. The
# medians are taken over the runs of all rounds. Needs hyperfine, mpg123, ffmpeg, python3, and
# sox and twolame for the first run, which makes the stream and caches it in build/bench/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$root/build/release/sarvelin}"
rounds="${2:-3}"
runs="${3:-5}"

for tool in hyperfine mpg123 ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is not on PATH" >&2; exit 1; }
done
[[ -x "$exe" ]] || { echo "run.sh: no executable at $exe (build it, or pass its path)" >&2; exit 1; }
exe="$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")"

cache="$root/build/bench"
stream="$cache/music-600s-192k.mp2"
if [[ ! -s "$stream" ]]; then
  mkdir -p "$cache"
  echo "Making the 10-minute stream in $cache (once) ..."
  "$root/samples/make_sample.sh" "$stream.part" 600 192
  mv "$stream.part" "$stream"
fi

# The commands run in the cache folder and name their files relative to it: sarvelin takes a
# word that begins with "/" for an option, as on the command line it was made for.
cd "$cache"
out="$(mktemp -d "$cache/out.XXXXXX")"
trap 'rm -rf "$out"' EXIT
in="${stream##*/}"
dir="${out##*/}"

# All three write a 16-bit PCM WAV file at the stream's rate and channel count into one folder.
# ffmpeg: -threads 1 keeps its decoder on one thread, as the others are (ffmpeg 5 runs the rest
# of its pipeline on the main thread); its default Layer II decoder is the floating-point one,
# followed by its conversion to 16-bit. mpg123 uses its fastest decoder for this CPU, as users
# have it.
names=(sarvelin mpg123 ffmpeg)
commands=(
  "$exe $in $dir/sarvelin.wav"
  "mpg123 -q -e s16 -w $dir/mpg123.wav $in"
  "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i $in -c:a pcm_s16le -y $dir/ffmpeg.wav"
)
case "$cache$exe" in *" "*)
  echo "run.sh: paths with spaces are not supported (hyperfine -N splits commands on spaces)" >&2
  exit 1 ;;
esac

echo "Stream: $stream ($(stat -c %s "$stream") bytes)"
echo "mpg123 decoder: $(mpg123 --test-cpu 2>&1 | sed -n 's/^Supported decoders: //p' | cut -d' ' -f1)"
echo "Cores: $(nproc)"

jsons=()
for ((r = 0; r < rounds; r++)); do
  args=()
  for ((i = 0; i < ${#names[@]}; i++)); do
    k=$(((i + r) % ${#names[@]}))
    args+=(-n "${names[$k]}" "${commands[$k]}")
  done
  json="$out/round$r.json"
  hyperfine -N --warmup 1 --runs "$runs" --style basic --export-json "$json" "${args[@]}"
  jsons+=("$json")
done

# The PCM of the three outputs must agree in size, or the comparison would time different work.
python3 - "$out" "${jsons[@]}" <<'EOF'
import json, os, statistics, struct, sys

def pcm_bytes(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"data":
            return size
        at += 8 + size + (size & 1)
    return -1

out = sys.argv[1]
print()
sizes = {}
for name in ("sarvelin", "mpg123", "ffmpeg"):
    path = os.path.join(out, name + ".wav")
    sizes[name] = pcm_bytes(path) if os.path.exists(path) else -1
    print("%-10s wrote %d bytes of PCM" % (name, sizes[name]))
if len(set(sizes.values())) != 1:
    print("warning: the outputs differ in length")

times, cpu = {}, {}
for path in sys.argv[2:]:
    for result in json.load(open(path))["results"]:
        name = result["command"]
        times.setdefault(name, []).extend(result["times"])
        cpu.setdefault(name, []).append(result["user"] + result["system"])
print()
print("%-10s %12s %14s %6s" % ("command", "median (s)", "cpu, mean (s)", "runs"))
for name in ("sarvelin", "mpg123", "ffmpeg"):
    print("%-10s %12.3f %14.3f %6d" % (name, statistics.median(times[name]),
                                       statistics.mean(cpu[name]), len(times[name])))
print()
print("%-18s %12s %14s" % ("ratio", "median time", "cpu time"))
for peer in ("mpg123", "ffmpeg"):
    print("%-18s %12.2f %14.2f" % ("sarvelin / " + peer,
          statistics.median(times["sarvelin"]) / statistics.median(times[peer]),
          statistics.mean(cpu["sarvelin"]) / statistics.mean(cpu[peer])))
EOF
