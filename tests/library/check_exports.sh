#!/bin/sh
# Checks what a built libsarvelin exports (nm -D --defined-only): each of the eight streaming
# functions and the nine C file functions with C linkage, the file classes their interface takes
# (members, vtables, type information), every one of them under the version SARVELIN_0, and
# nothing else. NM names another nm (a cross build's, for its target's library).
#
#   check_exports.sh path/to/libsarvelin.so
set -eu
lib=$1
[ -f "$lib" ] || { echo "no library at $lib" >&2; exit 1; }

version=SARVELIN_0
all=$(${NM:-nm} -D --defined-only "$lib" | awk '{ print $NF }')
status=0

# The version node itself is a symbol; every other one carries it as its default version.
printf '%s\n' "$all" | grep -x "$version" >/dev/null || { echo "missing: the version node $version" >&2; status=1; }
unversioned=$(printf '%s\n' "$all" | grep -vx "$version" | grep -v "@@$version\$" || true)
if [ -n "$unversioned" ]; then
  echo "exported without the version $version:" >&2
  printf '  %s\n' "$unversioned" >&2
  status=1
fi
raw=$(printf '%s\n' "$all" | grep -vx "$version" | sed "s/@@$version\$//")
names=$(printf '%s\n' "$raw" | c++filt)

# C linkage: the plain name is the symbol itself.
c_functions='SSND_PrepareMPG SSND_PollMPG SSND_FreeMPG SSND_ReportMPG SSND_InitForm SSND_RefillForm
  SSND_GetSizeForm SSND_UninitForm VYR_OpenForReading VYR_CreateForWriting VYR_NewMemoryFile
  VYR_Write VYR_Read VYR_Seek VYR_Size VYR_MemoryData VYR_Release'
for f in $c_functions; do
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
  '^SSND_(PrepareMPG|PollMPG|FreeMPG|ReportMPG|InitForm|RefillForm|GetSizeForm|UninitForm)$|^VYR_(OpenForReading|CreateForWriting|NewMemoryFile|Write|Read|Seek|Size|MemoryData|Release)$|^((vtable|typeinfo|typeinfo name) for )?Vyr(File|MemoryFile|DiskFile)(::[^:]*)?$' \
  || true)
if [ -n "$others" ]; then
  echo "exported beyond the interface:" >&2
  printf '  %s\n' "$others" >&2
  status=1
fi

[ $status -eq 0 ] && echo "$(printf '%s\n' "$raw" | wc -l) symbols exported under $version, all of the interface"
exit $status
