// A read-caching VyrFile over another file (a disk file, through Buffered).

#include "file/cachedfile.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A kind of its own because it must answer every operation of the interface; it keeps its own
// position and moves the inner file's pointer only when it reads or writes through it.
class VyrCachedFile : public VyrFile {
 public:
  VyrCachedFile(VyrFile* innerFile, uint8_t* cacheBytes)
      : VyrFile(innerFile->OpenMode()), inner(innerFile), cache(cacheBytes) {
    position = inner->Tell();
  }

  void Release() override { delete this; }
  VyrFile* Buffered(int32_t) override { return this; }
  uint32_t Read(void* buffer, uint32_t count) override;
  uint32_t Write(const void* buffer, uint32_t count) override;
  uint32_t Tell() override { return position; }
  uint32_t Size() override { return inner->Size(); }
  uint32_t Seek(int32_t offset, int32_t origin) override;
  const uint8_t* Data() override { return inner->Data(); }

 private:
  ~VyrCachedFile() override {
    inner->Release();
    std::free(cache);
  }

  VyrFile* inner;
  uint8_t* cache;
  uint32_t cacheStart = 0;   // file position of cache[0]
  uint32_t cacheLength = 0;  // valid bytes in the cache
  uint32_t position = 0;
};

uint32_t VyrCachedFile::Read(void* buffer, uint32_t count) {
  if (buffer == nullptr) return 0;
  // Positions are 32-bit: a read stops where the position would wrap around.
  if (count > UINT32_MAX - position) count = UINT32_MAX - position;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const uint32_t want = count - done;
    if (position >= cacheStart && position - cacheStart < cacheLength) {
      const uint32_t offset = position - cacheStart;
      const uint32_t left = cacheLength - offset;
      const uint32_t n = want < left ? want : left;
      std::memcpy(out + done, cache + offset, n);
      done += n;
      position += n;
      continue;
    }
    inner->SeekTo(position);
    if (want >= kVyrCacheBytes) {
      const uint32_t got = inner->Read(out + done, want);
      done += got;
      position += got;
      break;  // all of it, or the end of the file
    }
    cacheStart = position;
    cacheLength = inner->Read(cache, kVyrCacheBytes);
    if (cacheLength == 0) break;  // the end of the file
  }
  return done;
}

uint32_t VyrCachedFile::Write(const void* buffer, uint32_t count) {
  if (buffer == nullptr || count == 0) return 0;
  inner->SeekTo(position);
  const uint32_t written = inner->Write(buffer, count);
  // Bring the cached copy of the overlapping bytes up to date.
  const uint64_t writeEnd = static_cast<uint64_t>(position) + written;
  const uint64_t cacheEnd = static_cast<uint64_t>(cacheStart) + cacheLength;
  const uint64_t from = position > cacheStart ? position : cacheStart;
  const uint64_t to = writeEnd < cacheEnd ? writeEnd : cacheEnd;
  if (from < to) {
    std::memcpy(cache + (from - cacheStart), static_cast<const uint8_t*>(buffer) + (from - position),
                static_cast<size_t>(to - from));
  }
  position = writeEnd > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(writeEnd);
  return written;
}

uint32_t VyrCachedFile::Seek(int32_t offset, int32_t origin) {
  // The same rules as the disk file's pointer: origin 0 is an unsigned position, a target
  // before the start leaves the position alone, the position may pass the end.
  int64_t target;
  switch (origin) {
    case 0: position = static_cast<uint32_t>(offset); return position;
    case 1: target = static_cast<int64_t>(position) + offset; break;
    case 2: target = static_cast<int64_t>(inner->Size()) + offset; break;
    default: return position;
  }
  if (target < 0) return position;
  position = target > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(target);
  return position;
}

}  // namespace

VyrFile* VyrMakeCachedFile(VyrFile* inner) {
  if (inner == nullptr) return nullptr;
  uint8_t* cache = static_cast<uint8_t*>(std::malloc(kVyrCacheBytes));
  if (cache == nullptr) return nullptr;
  VyrFile* file = new (std::nothrow) VyrCachedFile(inner, cache);
  if (file == nullptr) std::free(cache);
  return file;
}
