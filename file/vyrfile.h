// The file interface of the system and of the exported streaming functions.
//
// VyrFile is a class because there is a family of kinds: a disk file and a growable memory
// file (the memory file is also the natural test fixture). Positions, sizes and counts are
// 32-bit; failures are short counts or null, never exceptions.
#pragma once

#include <cstdint>

class VyrFile {
 public:
  // Slot order is part of the interface: other programs call through these slots.
  virtual void Release() = 0;                          // closes, then deletes the object
  virtual VyrFile* Buffered(int32_t unused) = 0;       // same content through a read cache
  virtual uint32_t Read(void* buffer, uint32_t count) = 0;
  virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
  virtual uint32_t Tell() = 0;
  virtual uint32_t Size();                             // Seek(0, 2), restoring the position
  virtual bool AtEnd();                                // Size() == Tell()
  virtual uint32_t Remaining();                        // Size() - Tell()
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
class VyrMemoryFile : public VyrFile {
 public:
  // (null, 0, mode) makes an empty growable file; otherwise wraps size bytes without owning them.
  VyrMemoryFile(uint8_t* buffer, uint32_t size, int32_t mode);

  void Release() override;
  VyrFile* Buffered(int32_t unused) override;
  uint32_t Read(void* buffer, uint32_t count) override;
  uint32_t Write(const void* buffer, uint32_t count) override;
  uint32_t Tell() override;
  uint32_t Seek(int32_t offset, int32_t origin) override;
  const uint8_t* Data() override;

  uint32_t Capacity() const { return capacity; }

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
// object with no handle (IsOpen() false); its maker releases it.
class VyrDiskFile : public VyrFile {
 public:
  VyrDiskFile(const char* name, int32_t mode);

  void Release() override;
  VyrFile* Buffered(int32_t unused) override;
  uint32_t Read(void* buffer, uint32_t count) override;
  uint32_t Write(const void* buffer, uint32_t count) override;
  uint32_t Tell() override;
  uint32_t Seek(int32_t offset, int32_t origin) override;
  const uint8_t* Data() override;

  bool IsOpen() const { return handle != nullptr; }

 private:
  ~VyrDiskFile() override;

  PLAT_FileHandle* handle = nullptr;
  const uint8_t* view = nullptr;  // read-only whole-file mapping, made by the first Data()
  uint32_t viewLength = 0;
};
