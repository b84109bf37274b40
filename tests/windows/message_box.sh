#!/usr/bin/env bash
# message_box.sh EXE FIXTURE PREFIX: a real message box under Xvfb. sarvelin.exe -verbose shows
# the parameter report and waits for its OK before it converts; then "Conversion went fine",
# and it ends only once that box is dismissed too. Each box is dismissed with the Return key,
# and at each step the program must still be running and the output be as far as it should: the
# new file empty beside the output name while the report is up, the output in place (and no
# other file) once it went fine.
# Runs in a wine prefix of its own (PREFIX), whose server shows windows on this display.
set -euo pipefail
exe=$1
fixture=$2
prefix=$3

for tool in Xvfb xdotool wine wineserver; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done

work=$(mktemp -d)
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb=
runner=
cleanup() {
  [ -n "$runner" ] && kill "$runner" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# A display of its own: Xvfb picks a free number and writes it to the file.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" </dev/null >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")

# The prefix and its server start detached from the test runner's output.
if [ ! -f "$prefix/system.reg" ]; then
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
fi
wineserver -p60 </dev/null >/dev/null 2>&1 || true

cp "$fixture" "$work/in.mp2"
(cd "$work" && wine "$exe" in.mp2 out.wav -verbose </dev/null >/dev/null 2>&1; echo $? >"$work/rc") &
runner=$!

# The id of the box now shown, once it is the only one and differs from $1.
next_box() {
  for _ in $(seq 600); do
    ids=$(xdotool search --name '^Sarvelin 0\.9$' 2>/dev/null || true)
    if [ -n "$ids" ] && [ "$(wc -l <<<"$ids")" -eq 1 ] && [ "$ids" != "$1" ]; then
      echo "$ids"
      return 0
    fi
    [ -e "$work/rc" ] && return 1
    sleep 0.1
  done
  return 1
}
running() { [ ! -e "$work/rc" ]; }
size() { stat -c %s "$work/out.wav" 2>/dev/null || echo none; }

report=$(next_box none) || fail "no parameter report appeared (exit code $(cat "$work/rc" 2>/dev/null))"
sleep 1
running || fail "the program ended while its first box was up"
[ "$(size)" = none ] || fail "the output holds $(size) bytes before the report was dismissed"
temporary=$(ls "$work" | grep -c '^~sarvelin-.*\.tmp$' || true)
[ "$temporary" = 1 ] || fail "$temporary new files beside the output while the report is up"
xdotool windowfocus "$report" 2>/dev/null || true
xdotool key Return

done_box=$(next_box "$report") || fail "no second box (exit code $(cat "$work/rc" 2>/dev/null))"
sleep 1
running || fail "the program ended while its last box was up"
expected=$(( $(stat -c %s "$fixture") > 0 ? 179756 : 0 ))
[ "$(size)" = "$expected" ] || fail "the output holds $(size) bytes, not $expected"
[ -z "$(ls "$work" | grep '^~sarvelin-' || true)" ] || fail "a new file stayed beside the output"
xdotool windowfocus "$done_box" 2>/dev/null || true
xdotool key Return

for _ in $(seq 300); do [ -e "$work/rc" ] && break; sleep 0.1; done
[ -e "$work/rc" ] || fail "the program did not end after its last box"
[ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc")"
echo "two boxes shown and dismissed; exit code 0, $(size) bytes"
