// The file interface of the system and of the exported streaming functions; part of the
// library's public interface, with ssnd.h and vyrfile_c.h.
//
// VyrFile is a class because there is a family of kinds: a disk file and a growable memory
// file (the memory file is also the natural test fixture). Positions, sizes and counts are
// 32-bit; failures are short counts or null, never exceptions.
//
// Compiled as C, this header declares VyrFile alone, as an incomplete type: C programs hold
// VyrFile pointers and make and use the objects through <sarvelin/vyrfile_c.h>.
#ifndef SARVELIN_VYRFILE_H
#define SARVELIN_VYRFILE_H

#ifndef __cplusplus
typedef struct VyrFile VyrFile;
#else

#include <cstdint>

#include "file/export.h"

class SARVELIN_API VyrFile {
 public:
  // Slot order is part of the interface: other programs call through these slots.
  virtual void Release() = 0;                          // closes, then deletes the object
  virtual VyrFile* Buffered(int32_t unused) = 0;       // same content through a read cache
  virtual uint32_t Read(void* buffer, uint32_t count) = 0;
  virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
  virtual uint32_t Tell() = 0;
  virtual uint32_t Size();                             // Seek(0, 2), restoring the position
  virtual bool AtEnd();                                // Size() == Tell()
  virtual uint32_t Remaining();                        // Size() - Tell(), 0 when past the end
  virtual uint32_t SeekTo(uint32_t position);          // Seek(position, 0)
  virtual uint32_t SeekBy(int32_t offset);             // Seek(offset, 1)
  virtual uint32_t Seek(int32_t offset, int32_t origin) = 0;  // returns the new position
  virtual const uint8_t* Data() = 0;                   // the whole content, or null

  int32_t OpenMode() const { return openMode; }

 protected:
  explicit VyrFile(int32_t mode) : openMode(mode) {}
  virtual ~VyrFile() = default;  // objects end through Release

  int32_t openMode;  // 0 created, 1 opened for reading, 2 opened or created
};

// A byte buffer in memory that grows while it is written. Wrapping an external buffer never
// writes beyond its size: the first write past its end moves the content into an owned buffer.
//
// A write that needs more room than can be had (the size would pass 4 GiB - 1, or the larger
// buffer cannot be allocated) writes nothing and returns 0: content, size and position stay as
// they were. Seeks clamp to 0 ... size. Data() is the buffer (null while nothing was ever
// allocated or wrapped); it moves when the file grows.
class SARVELIN_API VyrMemoryFile : public VyrFile {
 public:
  // (null, 0, mode) makes an empty growable file; otherwise wraps size bytes without owning them.
  // A null buffer always makes an empty file, whatever the size.
  VyrMemoryFile(uint8_t* buffer, uint32_t size, int32_t mode);

  void Release() override;
  VyrFile* Buffered(int32_t unused) override;  // the file itself
  uint32_t Read(void* buffer, uint32_t count) override;
  uint32_t Write(const void* buffer, uint32_t count) override;
  uint32_t Tell() override;
  uint32_t Seek(int32_t offset, int32_t origin) override;
  const uint8_t* Data() override;

  uint32_t Capacity() const { return capacity; }

  // The capacity that growth to a size of `size` bytes allocates: 4096 up to 4096 bytes, else
  // the smallest power of two not below it, and 4 GiB - 1 above 2 GiB (sizes are 32-bit).
  static uint32_t CapacityFor(uint32_t size);

 private:
  ~VyrMemoryFile() override;

  uint8_t* buffer = nullptr;
  uint32_t capacity = 0;
  uint32_t size = 0;
  uint32_t position = 0;
  bool ownsBuffer = false;
};

struct PLAT_FileHandle;

// A file of the operating system, opened by name. A name that cannot be opened leaves the
// object with no handle (IsOpen() false); its maker releases it. The position is the system's
// file pointer: origin 0 takes the offset as an unsigned position, origins 1 and 2 refuse a
// target before the start (the pointer stays), and the pointer may pass the end.
class SARVELIN_API VyrDiskFile : public VyrFile {
 public:
  VyrDiskFile(const char* name, int32_t mode);

  void Release() override;
  // A read-caching file over this one, which owns this file from then on: use and release only
  // the returned file. When the cache cannot be allocated the result is this file itself.
  VyrFile* Buffered(int32_t unused) override;
  uint32_t Read(void* buffer, uint32_t count) override;
  uint32_t Write(const void* buffer, uint32_t count) override;
  uint32_t Tell() override;
  uint32_t Seek(int32_t offset, int32_t origin) override;
  // A read-only view of the whole file, made by the first call that succeeds and the same view
  // after that (its length is the size at that moment); null for an empty file or when the view
  // cannot be made. Valid until Release.
  const uint8_t* Data() override;

  bool IsOpen() const { return handle != nullptr; }

 private:
  ~VyrDiskFile() override;

  PLAT_FileHandle* handle = nullptr;
  const uint8_t* view = nullptr;  // read-only whole-file mapping, made by the first Data()
  uint32_t viewLength = 0;
};

#endif  // __cplusplus
#endif  // SARVELIN_VYRFILE_H
