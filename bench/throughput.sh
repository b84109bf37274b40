#!/usr/bin/env bash
# Times the library converting on several threads at once (bench/throughput.cpp): for N = 1, 2,
# 4 and 8, N threads each convert a different file at the same time, against the same N
# conversions one after the other on one thread, and prints the speed-up and the efficiency.
#
#   bench/throughput.sh [THROUGHPUT [TURNS [STREAM...]]]
#
# THROUGHPUT defaults to build/bench/bench/throughput (a configure with -DSARVELIN_BENCH=ON, as
# bench/README.md builds the micro benchmarks); TURNS to 15. The files are cuts of the 10-minute
# streams that bench/run.sh makes and caches in build/bench/ (made here too, with the same
# arguments, when missing): each STREAM (by default the Layer III 128 kbit/s joint-stereo and
# 320 kbit/s stereo streams and the Layer II 192 kbit/s one) is cut at frame boundaries into 8
# different files of CUT_SECONDS each (default 75: the whole stream), taken at eight evenly
# spaced places of the stream, so that the threads convert different music of the same kind and
# length. Each stream gets a table of its own. The cuts live in a temporary folder inside
# build/bench/, removed at the end. Needs python3; a stream that is not cached yet also needs
# what run.sh needs to make it (sox, lame, twolame).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$root/build/bench/bench/throughput}"
turns="${2:-15}"
chosen=("${@:3}")
[[ ${#chosen[@]} -gt 0 ]] || chosen=(music-600s-128k-joint.mp3 music-600s-320k-stereo.mp3 music-600s-192k.mp2)
cut_seconds="${CUT_SECONDS:-75}"
cuts=8

[[ -x "$exe" ]] || { echo "throughput.sh: no executable at $exe (configure with -DSARVELIN_BENCH=ON and build it, or pass its path)" >&2; exit 1; }
[[ "$turns" =~ ^[1-9][0-9]*$ ]] || { echo "throughput.sh: TURNS must be a positive whole number" >&2; exit 1; }
[[ "$cut_seconds" =~ ^[1-9][0-9]*$ ]] && (( cut_seconds * cuts <= 600 )) ||
  { echo "throughput.sh: CUT_SECONDS must be a whole number from 1 to $((600 / cuts))" >&2; exit 1; }
command -v python3 >/dev/null || { echo "throughput.sh: python3 is not on PATH" >&2; exit 1; }

# The streams as run.sh lists them: name | what it is | how it is made.
eval "$(sed -n '/^streams=(/,/^)/p' "$root/bench/run.sh")"
cache="$root/build/bench"
mkdir -p "$cache"
work="$(mktemp -d "$cache/cuts.XXXXXX")"
trap 'rm -rf "$work"' EXIT

for name in "${chosen[@]}"; do
  entry=""
  for e in "${streams[@]}"; do [[ "${e%%|*}" == "$name" ]] && entry="$e"; done
  [[ -n "$entry" ]] || { echo "throughput.sh: run.sh makes no stream named $name" >&2; exit 1; }
  rest="${entry#*|}"
  what="${rest%%|*}"
  args="${rest#*|}"
  if [[ ! -s "$cache/$name" ]]; then
    [[ $args != "repeat "* ]] || { echo "throughput.sh: $name is missing; bench/run.sh makes it" >&2; exit 1; }
    echo "Making $name in $cache (once, as run.sh does) ..."
    # shellcheck disable=SC2086  # the arguments are words on purpose
    "$root/samples/make_sample.sh" "$cache/$name.part.${name##*.}" $args
    mv "$cache/$name.part.${name##*.}" "$cache/$name"
  fi

  # Cut k of the stream: the whole frames that begin within CUT_SECONDS from k/8 of its length.
  python3 - "$cache/$name" "$work" "$cuts" "$cut_seconds" <<'PY'
import os, sys
path, out, cuts, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
data = open(path, "rb").read()
rates = {3: (44100, 48000, 32000), 2: (22050, 24000, 16000), 0: (11025, 12000, 8000)}
kbits = {(3, 3): (0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448),
         (3, 2): (0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384),
         (3, 1): (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320),
         (2, 3): (0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256),
         (2, 2): (0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160)}

def frame(at):
    """(length, samples) of the frame whose header is at `at`, or None."""
    if at + 4 > len(data):
        return None
    h = int.from_bytes(data[at:at + 4], "big")
    version, layer, index, rate = (h >> 19) & 3, (h >> 17) & 3, (h >> 12) & 15, (h >> 10) & 3
    if h >> 21 != 0x7FF or version == 1 or layer == 0 or index in (0, 15) or rate == 3:
        return None
    table = kbits[(3 if version == 3 else 2, layer if version == 3 or layer == 3 else 2)]
    bitrate, hz, pad = table[index] * 1000, rates[version][rate], (h >> 9) & 1
    if layer == 3:  # Layer I
        return (12 * bitrate // hz + pad) * 4, 384
    per = 1152 if layer == 2 or version == 3 else 576
    return per // 8 * bitrate // hz + pad, per

at = 0
if data[:3] == b"ID3" and len(data) >= 10:
    at = 10 + ((data[6] & 127) << 21 | (data[7] & 127) << 14 | (data[8] & 127) << 7 | (data[9] & 127))
starts, times, t = [], [], 0.0
while (f := frame(at)) is not None:
    starts.append(at)
    times.append(t)
    hz = rates[(int.from_bytes(data[at:at + 4], "big") >> 19) & 3][(data[at + 2] >> 2) & 3]
    t += f[1] / hz
    at += f[0]
if not starts or t < cuts * seconds:
    sys.exit("throughput.sh: %s: %.1f s of whole frames, fewer than %d cuts of %g s" % (path, t, cuts, seconds))
starts.append(at)
times.append(t)
base, ext = os.path.splitext(os.path.basename(path))
for k in range(cuts):
    begin = t * k / cuts
    first = next(i for i, x in enumerate(times) if x >= begin)
    last = next(i for i, x in enumerate(times) if x >= begin + seconds or i == len(times) - 1)
    with open(os.path.join(out, "%s-cut%d%s" % (base, k + 1, ext)), "wb") as f:
        f.write(data[starts[first]:starts[last]])
PY
  echo
  echo "== $name: $what, $cuts cuts of $cut_seconds s"
  "$exe" -t "$turns" "$work/${name%.*}"-cut[1-$cuts]."${name##*.}"
done
