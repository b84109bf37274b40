#!/bin/sh
# Checks what a built libsarvelin exports (nm -D --defined-only): each of the seven streaming
# functions with C linkage, the file classes their interface takes (members, vtables, type
# information), and nothing else.
#
#   check_exports.sh path/to/libsarvelin.so
set -eu
lib=$1
[ -f "$lib" ] || { echo "no library at $lib" >&2; exit 1; }

raw=$(nm -D --defined-only "$lib" | awk '{ print $NF }')
names=$(printf '%s\n' "$raw" | c++filt)
status=0

# C linkage: the plain name is the symbol itself.
for f in SSND_PrepareMPG SSND_PollMPG SSND_FreeMPG SSND_InitForm SSND_RefillForm \
         SSND_GetSizeForm SSND_UninitForm; do
  printf '%s\n' "$raw" | grep -x "$f" >/dev/null || { echo "missing: $f (C linkage)" >&2; status=1; }
done

# The file classes that a program needs to make, use and derive from.
for n in 'VyrMemoryFile::VyrMemoryFile(unsigned char*, unsigned int, int)' \
         'VyrDiskFile::VyrDiskFile(char const*, int)' \
         'VyrFile::Size()' 'VyrFile::AtEnd()' 'VyrFile::Remaining()' 'VyrFile::SeekTo(unsigned int)' \
         'VyrFile::SeekBy(int)' 'VyrMemoryFile::CapacityFor(unsigned int)' \
         'vtable for VyrFile' 'vtable for VyrMemoryFile' 'vtable for VyrDiskFile' \
         'typeinfo for VyrFile' 'typeinfo for VyrMemoryFile' 'typeinfo for VyrDiskFile'; do
  printf '%s\n' "$names" | grep -xF "$n" >/dev/null || { echo "missing: $n" >&2; status=1; }
done

# Nothing else: no decoder, synthesis, platform or front-end name, no standard-library code.
others=$(printf '%s\n' "$names" | grep -vE \
  '^SSND_(PrepareMPG|PollMPG|FreeMPG|InitForm|RefillForm|GetSizeForm|UninitForm)$|^((vtable|typeinfo|typeinfo name) for )?Vyr(File|MemoryFile|DiskFile)(::[^:]*)?$' \
  || true)
if [ -n "$others" ]; then
  echo "exported beyond the interface:" >&2
  printf '  %s\n' "$others" >&2
  status=1
fi

[ $status -eq 0 ] && echo "$(printf '%s\n' "$raw" | wc -l) symbols exported, all of the interface"
exit $status
