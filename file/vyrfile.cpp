// What every kind of VyrFile shares: the operations defined through Tell and Seek.

#include "file/vyrfile.h"

uint32_t VyrFile::Size() {
  const uint32_t position = Tell();
  Seek(0, 2);
  const uint32_t size = Tell();
  SeekTo(position);
  return size;
}

bool VyrFile::AtEnd() { return Size() == Tell(); }

uint32_t VyrFile::Remaining() {
  const uint32_t size = Size();
  const uint32_t position = Tell();
  // A disk file's pointer may stand past the end; nothing remains there, rather than a
  // wrapped-around count.
  return position < size ? size - position : 0;
}

uint32_t VyrFile::SeekTo(uint32_t position) {
  // Seek takes a signed offset; a position beyond its range is reached in two steps, so that
  // every position of a 32-bit size can be restored (Size relies on it).
  if (position <= static_cast<uint32_t>(INT32_MAX)) return Seek(static_cast<int32_t>(position), 0);
  Seek(INT32_MAX, 0);
  return Seek(static_cast<int32_t>(position - static_cast<uint32_t>(INT32_MAX)), 1);
}

uint32_t VyrFile::SeekBy(int32_t offset) { return Seek(offset, 1); }
