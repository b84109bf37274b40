// VyrMemoryFile: a growable byte buffer.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "file/allocation.h"
#include "file/vyrfile.h"
#include "platform/platform.h"

VyrAllocateFunction vyrMemoryFileAllocate = std::realloc;

namespace {

// Growth starts here, so that the many small writes of a WAV header and the first PCM block
// do not each reallocate.
constexpr uint32_t kFirstCapacity = 4096;

// A write that crosses into a new span of this many bytes has the rest of that span backed at
// once (within the capacity): the pages of a large image come in bulk instead of one fault each,
// and at most one span's worth is backed before it is written.
constexpr uint32_t kPrefaultSpan = 1u << 20;

}  // namespace

VyrMemoryFile::VyrMemoryFile(uint8_t* wrapped, uint32_t wrappedSize, int32_t mode)
    : VyrFile(mode) {
  if (wrapped == nullptr) return;
  buffer = wrapped;
  capacity = wrappedSize;
  size = wrappedSize;
}

VyrMemoryFile::~VyrMemoryFile() {
  if (ownsBuffer) std::free(buffer);
}

void VyrMemoryFile::Release() { delete this; }

VyrFile* VyrMemoryFile::Buffered(int32_t) { return this; }

uint32_t VyrMemoryFile::CapacityFor(uint32_t wanted) {
  if (wanted <= kFirstCapacity) return kFirstCapacity;
  uint64_t grown = kFirstCapacity;
  while (grown < wanted) grown <<= 1;
  // Above 2 GiB the next power of two is 4 GiB, one byte more than a 32-bit size can count.
  return grown > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(grown);
}

uint32_t VyrMemoryFile::Read(void* out, uint32_t count) {
  if (out == nullptr || position >= size) return 0;
  const uint32_t left = size - position;
  const uint32_t n = count < left ? count : left;
  std::memcpy(out, buffer + position, n);
  position += n;
  return n;
}

uint32_t VyrMemoryFile::Write(const void* in, uint32_t count) {
  if (in == nullptr || count == 0) return 0;
  const uint64_t end = static_cast<uint64_t>(position) + count;
  if (end > UINT32_MAX) return 0;  // the size would not fit 32 bits
  const uint32_t newEnd = static_cast<uint32_t>(end);

  if (newEnd > capacity) {
    const uint32_t newCapacity = CapacityFor(newEnd);
    // Bytes that come from this very buffer must outlive the move: then it is copied.
    const uintptr_t from = reinterpret_cast<uintptr_t>(in);
    const uintptr_t base = reinterpret_cast<uintptr_t>(buffer);
    const bool fromOwnBuffer = ownsBuffer && from >= base && from - base < capacity;
    uint8_t* fresh;
    if (ownsBuffer && !fromOwnBuffer) {
      // Large owned buffers grow in place or by remapping pages, without copying the content.
      fresh = static_cast<uint8_t*>(vyrMemoryFileAllocate(buffer, newCapacity));
      if (fresh == nullptr) return 0;
    } else {
      fresh = static_cast<uint8_t*>(vyrMemoryFileAllocate(nullptr, newCapacity));
      if (fresh == nullptr) return 0;
      if (size > 0) std::memcpy(fresh, buffer, size);
    }
    // The new bytes go in before the old buffer is freed: they may come from it.
    std::memcpy(fresh + position, in, count);
    if (fromOwnBuffer) std::free(buffer);
    buffer = fresh;
    capacity = newCapacity;
    ownsBuffer = true;
  } else {
    std::memmove(buffer + position, in, count);  // the bytes may come from this very buffer
  }
  if (ownsBuffer && newEnd / kPrefaultSpan != position / kPrefaultSpan) {
    const uint64_t spanEnd = (static_cast<uint64_t>(newEnd) / kPrefaultSpan + 1) * kPrefaultSpan;
    const uint32_t until = spanEnd < capacity ? static_cast<uint32_t>(spanEnd) : capacity;
    if (until > newEnd) PLAT_PrefaultMemory(buffer + newEnd, until - newEnd);
  }
  position = newEnd;
  if (newEnd > size) size = newEnd;
  return count;
}

uint32_t VyrMemoryFile::Tell() { return position; }

uint32_t VyrMemoryFile::Seek(int32_t offset, int32_t origin) {
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(position) + offset; break;
    case 2: target = static_cast<int64_t>(size) + offset; break;
    default: return position;
  }
  if (target < 0) target = 0;
  if (target > size) target = size;
  position = static_cast<uint32_t>(target);
  return position;
}

const uint8_t* VyrMemoryFile::Data() { return buffer; }
