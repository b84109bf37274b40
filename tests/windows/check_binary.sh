#!/usr/bin/env bash
# check_binary.sh OBJDUMP EXE: the Windows program is a GUI-subsystem executable, exports the
# seven streaming functions under their plain names and nothing else, and needs no DLL beyond
# the system's own.
set -euo pipefail
objdump=$1
exe=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

headers=$("$objdump" -p "$exe")

grep -Eq '^Subsystem[[:space:]]+00000002[[:space:]]+\(Windows GUI\)' <<<"$headers" ||
  fail "not a GUI-subsystem program: $(grep -E '^Subsystem' <<<"$headers")"

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
  sed -nE 's/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]+([^[:space:]]+)$/\1/p' | sort)
expected=$(printf '%s\n' SSND_FreeMPG SSND_GetSizeForm SSND_InitForm SSND_PollMPG \
  SSND_PrepareMPG SSND_RefillForm SSND_ReportMPG SSND_UninitForm)
[ "$exports" = "$expected" ] || fail "exports are not the eight streaming functions: $(echo $exports)"

dlls=$(sed -nE 's/^[[:space:]]*DLL Name: (.*)$/\1/p' <<<"$headers" | tr '[:upper:]' '[:lower:]' | sort -u)
[ -n "$dlls" ] || fail "no imports found"
for dll in $dlls; do
  case $dll in
    kernel32.dll | user32.dll | msvcrt.dll | advapi32.dll | gdi32.dll | ntdll.dll) ;;
    *) fail "needs $dll, which is not a system DLL" ;;
  esac
done
echo "GUI subsystem; exports: $(echo $exports); imports: $(echo $dlls)"
