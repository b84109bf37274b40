#!/bin/sh
# Runs one of the examples that convert many files at once on a pool of threads (convert_pool in
# C, convert_folder.py in Python) on copies of MPEG files in a temporary folder, and compares
# every WAV file it writes, byte for byte, with what the C example convert_c writes for the same
# input alone, at flags 0 and at 0x221 (half rate, 8-bit, left channel). Then, in a folder of its
# own, the rules that keep a user's files: an existing WAV file is skipped and left as it was,
# two inputs that name one WAV file give it to one of them only, a file that is no MPEG stream
# writes nothing, the rest still converts, and the exit code is 1.
#
#   compare_pool_with_c.sh JOBS path/to/convert_c pool path/to/convert_pool input...
#   compare_pool_with_c.sh JOBS path/to/convert_c folder python3 path/to/convert_folder.py \
#                          path/to/libsarvelin.so input...
#
# JOBS is the pool's size; the inputs are copied as 1-NAME, 2-NAME, ..., so that no two share a
# WAV file.
set -eu
jobs=$1
c=$2
mode=$3
shift 3
case $mode in
  pool) pool=$1; shift ;;
  folder) python=$1; script=$2; library=$3; shift 3 ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
[ $# -ge 3 ] || { echo "give three inputs or more" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run_pool FOLDER FLAGS: converts every MPEG file of FOLDER with the pool, its standard output
# and error into $work/out and $work/err; the exit code is the pool's.
run_pool() {
  if [ $mode = pool ]; then
    pool_flags=$2
    set -- "$1"/*.mp[123]
    "$pool" -j "$jobs" -f "$pool_flags" "$@" >"$work/out" 2>"$work/err"
  else
    "$python" "$script" --library "$library" -j "$jobs" -f "$2" "$1" >"$work/out" 2>"$work/err"
  fi
}

status=0
bad() { echo "$*" >&2; status=1; }
# Says what the pool reported when something went wrong.
explain() {
  sed 's/^/    /' "$work/err" >&2
}

# What convert_c writes for each input alone: alone/I.FLAGS.wav for the I-th.
mkdir "$work/alone"
i=0
for input in "$@"; do
  i=$((i + 1))
  for flags in 0 0x221; do
    "$c" "$input" "$work/alone/$i.$flags.wav" $flags >/dev/null ||
      bad "$(basename "$input"): convert_c failed at flags $flags"
  done
done

for flags in 0 0x221; do
  folder=$work/pool-$flags
  mkdir "$folder"
  i=0
  for input in "$@"; do
    i=$((i + 1))
    cp "$input" "$folder/$i-$(basename "$input")"
  done
  if run_pool "$folder" $flags; then
    code=0
  else
    code=$?
  fi
  [ $code -eq 0 ] || bad "flags $flags: the pool of $jobs ended with exit code $code"
  converted=0
  i=0
  for input in "$@"; do
    i=$((i + 1))
    name=$i-$(basename "$input")
    stem=${name%.*}
    if [ ! -f "$folder/$stem.wav" ]; then
      bad "$name: flags $flags: no WAV file"
    elif ! cmp -s "$work/alone/$i.$flags.wav" "$folder/$stem.wav"; then
      bad "$name: flags $flags: the pool's WAV file differs from convert_c's alone"
    elif ! grep -qxF "$folder/$name -> $folder/$stem.wav" "$work/out"; then
      bad "$name: flags $flags: no line '$folder/$name -> $folder/$stem.wav'"
    else
      converted=$((converted + 1))
    fi
  done
  [ $code -eq 0 ] && [ $converted -eq $# ] || explain
  echo "flags $flags: $converted of $# files converted by a pool of $jobs as convert_c does alone"
done

# A user's folder: b.wav exists, d.mp2 and d.mp3 name one WAV file, e.mp3 is text.
folder=$work/kept
mkdir "$folder"
cp "$1" "$folder/a.mp${1##*.mp}"
cp "$2" "$folder/b.mp${2##*.mp}"
cp "$2" "$folder/d.mp2"
cp "$3" "$folder/d.mp3"
printf 'no MPEG audio here\n' > "$folder/e.mp3"
printf 'keep me\n' > "$folder/b.wav"
if run_pool "$folder" 0; then code=0; else code=$?; fi
[ $code -eq 1 ] || bad "an existing output and a text file: exit code $code, not 1"
[ "$(cat "$folder/b.wav")" = "keep me" ] || bad "the existing b.wav was overwritten"
grep -q "b\.mp.*exists" "$work/err" || bad "the skipped b.wav was not reported: $(cat "$work/err")"
[ ! -e "$folder/e.wav" ] || bad "the text file e.mp3 left an e.wav"
grep -q "e\.mp3: not an MPEG audio stream" "$work/err" || bad "e.mp3 was not reported as no MPEG stream"
cmp -s "$work/alone/1.0.wav" "$folder/a.wav" ||
  { bad "a.wav beside the skipped files is not convert_c's file"; explain; }
# d.wav is one of the two, whole, and the other input is reported as skipped.
if cmp -s "$work/alone/2.0.wav" "$folder/d.wav"; then
  loser=d.mp3
elif cmp -s "$work/alone/3.0.wav" "$folder/d.wav"; then
  loser=d.mp2
else
  loser=
  if [ -e "$folder/d.wav" ]; then bad "d.wav is neither d.mp2's nor d.mp3's conversion"; else bad "no d.wav"; fi
  explain
fi
[ -z "$loser" ] || grep -q "$loser: skipped, .*d\.wav exists" "$work/err" ||
  bad "the second input for d.wav ($loser) was not reported as skipped"
leftover=$(cd "$folder" && ls | grep -vxE 'a\.mp[123]|b\.mp[123]|d\.mp[23]|e\.mp3|[abd]\.wav' || true)
[ -z "$leftover" ] || bad "files left behind: $leftover"
echo "a folder with an existing WAV file, two inputs for one WAV file and a text file: exit code $code"
exit $status
