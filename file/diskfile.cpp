// VyrDiskFile: a file of the operating system, reached through the platform layer.

#include <new>

#include "file/cachedfile.h"
#include "file/vyrfile.h"
#include "platform/platform.h"

VyrDiskFile::VyrDiskFile(const char* name, int32_t mode) : VyrFile(mode) {
  handle = PLAT_OpenFile(name, mode);
}

VyrDiskFile::~VyrDiskFile() {
  PLAT_UnmapFile(view, viewLength);
  PLAT_CloseFile(handle);
}

void VyrDiskFile::Release() { delete this; }

VyrFile* VyrDiskFile::Buffered(int32_t) {
  VyrFile* cached = VyrMakeCachedFile(this);
  return cached != nullptr ? cached : this;
}

uint32_t VyrDiskFile::Read(void* buffer, uint32_t count) {
  return PLAT_ReadFile(handle, buffer, count);
}

uint32_t VyrDiskFile::Write(const void* buffer, uint32_t count) {
  return PLAT_WriteFile(handle, buffer, count);
}

uint32_t VyrDiskFile::Tell() { return PLAT_SeekFile(handle, 0, 1); }

uint32_t VyrDiskFile::Seek(int32_t offset, int32_t origin) {
  return PLAT_SeekFile(handle, offset, origin);
}

const uint8_t* VyrDiskFile::Data() {
  // A failed attempt (an empty file) is not remembered: once the file has content, a later
  // call can still make the view.
  if (view == nullptr) view = PLAT_MapFile(handle, &viewLength);
  return view;
}
