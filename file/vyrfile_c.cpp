// The C functions over the file classes, for callers that cannot make or call a C++ object.

#include "file/vyrfile_c.h"

#include <cerrno>
#include <new>

#include "file/vyrfile.h"
#include "platform/platform.h"

namespace {

// A disk file in the given open mode, or null with errno saying why. The platform layer leaves
// errno as the system set it, except where it refuses on its own account (a directory).
VyrFile* OpenDisk(const char* name, int32_t mode) {
  if (name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  if (name[0] == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  errno = 0;
  VyrDiskFile* file = new (std::nothrow) VyrDiskFile(name, mode);
  if (file == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (file->IsOpen()) return file;
  int error = errno;
  file->Release();
  if (error == 0) error = PLAT_IsDirectory(name) ? EISDIR : EIO;
  errno = error;
  return nullptr;
}

}  // namespace

extern "C" VyrFile* VYR_OpenForReading(const char* name) { return OpenDisk(name, 1); }

extern "C" VyrFile* VYR_CreateForWriting(const char* name) { return OpenDisk(name, 0); }

extern "C" VyrFile* VYR_NewMemoryFile(void) {
  VyrFile* file = new (std::nothrow) VyrMemoryFile(nullptr, 0, 0);
  if (file == nullptr) errno = ENOMEM;
  return file;
}

extern "C" uint32_t VYR_Write(VyrFile* file, const void* data, uint32_t count) {
  return file != nullptr && data != nullptr ? file->Write(data, count) : 0;
}

extern "C" uint32_t VYR_Read(VyrFile* file, void* data, uint32_t count) {
  return file != nullptr && data != nullptr ? file->Read(data, count) : 0;
}

extern "C" int32_t VYR_Seek(VyrFile* file, int32_t offset, int origin) {
  if (file == nullptr || origin < 0 || origin > 2) return -1;
  const uint32_t position = file->Seek(offset, origin);
  return position <= static_cast<uint32_t>(INT32_MAX) ? static_cast<int32_t>(position) : -1;
}

extern "C" uint32_t VYR_Size(VyrFile* file) { return file != nullptr ? file->Size() : 0; }

extern "C" const uint8_t* VYR_MemoryData(VyrFile* file) {
  // Only the memory kind hands out its buffer: a disk file's Data() would map the whole file,
  // a resource the caller never asked for.
  VyrMemoryFile* memory = dynamic_cast<VyrMemoryFile*>(file);
  return memory != nullptr ? memory->Data() : nullptr;
}

extern "C" void VYR_Release(VyrFile* file) {
  if (file != nullptr) file->Release();
}
