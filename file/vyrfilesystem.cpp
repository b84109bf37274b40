// VyrFileSystem: opening files by name and the file-system services, over the platform layer.

#include "file/vyrfilesystem.h"

#include <cstdlib>
#include <new>

#include "platform/platform.h"

namespace {

constexpr uint32_t kDefaultCopyChunk = 64 * 1024;

// The step the three openings share: a disk file that did not open is released and reported
// as null.
VyrFile* OpenDiskFile(const char* name, int32_t mode) {
  VyrDiskFile* file = new (std::nothrow) VyrDiskFile(name, mode);
  if (file == nullptr) return nullptr;
  if (!file->IsOpen()) {
    file->Release();
    return nullptr;
  }
  return file;
}

// Wildcard match of a whole name: '*' matches any run (also an empty one), '?' one character.
// On a mismatch the last '*' takes one more character, so the cost stays
// O(name length x pattern length) at worst.
bool MatchesPattern(const char* name, const char* pattern) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

uint32_t FindIn(const std::string& folder, const std::string& namePattern, bool recurse,
                bool directories, std::vector<std::string>* names) {
  std::vector<PLAT_DirEntry> entries;
  if (!PLAT_ListDirectory(folder.empty() ? "." : folder.c_str(), &entries)) return 0;
  uint32_t added = 0;
  for (const PLAT_DirEntry& entry : entries) {
    if (entry.isDirectory && !directories) continue;
    if (!MatchesPattern(entry.name.c_str(), namePattern.c_str())) continue;
    names->push_back(folder + entry.name);
    ++added;
  }
  if (recurse) {
    for (const PLAT_DirEntry& entry : entries) {
      if (!entry.isDirectory || entry.isLink) continue;
      added += FindIn(folder + entry.name + "/", namePattern, recurse, directories, names);
    }
  }
  return added;
}

}  // namespace

void VyrFileSystem::Destroy() { delete this; }

VyrFile* VyrFileSystem::Create(const char* name) { return OpenDiskFile(name, 0); }

VyrFile* VyrFileSystem::Open(const char* name) { return OpenDiskFile(name, 1); }

VyrFile* VyrFileSystem::OpenAlways(const char* name) { return OpenDiskFile(name, 2); }

bool VyrFileSystem::IsFile(const char* path) { return PLAT_IsFile(path); }

bool VyrFileSystem::IsDirectory(const char* path) { return PLAT_IsDirectory(path); }

uint32_t VyrFileSystem::FindFiles(std::vector<std::string>* names, const char* pattern,
                                  bool recurse, bool directories) {
  if (names == nullptr || pattern == nullptr || pattern[0] == '\0') return 0;
  const std::string whole(pattern);
  const size_t slash = whole.rfind('/');
  // The folder part keeps its separator, so that names are the folder part plus the entry.
  const std::string folder = slash == std::string::npos ? "" : whole.substr(0, slash + 1);
  std::string namePattern = slash == std::string::npos ? whole : whole.substr(slash + 1);
  if (namePattern.empty()) namePattern = "*";
  return FindIn(folder, namePattern, recurse, directories, names);
}

bool VyrFileSystem::Delete(const char* name) { return PLAT_DeleteFile(name); }

bool VyrFileSystem::Move(const char* oldName, const char* newName) {
  return PLAT_MoveFile(oldName, newName);
}

bool VyrFileSystem::MakeDirectories(const char* path) { return PLAT_MakeDirectories(path); }

bool VyrFileSystem::CopyFrom(VyrFile* source, const char* destination, uint32_t chunkSize,
                             void* buffer, uint32_t* progress, uint32_t* size) {
  if (source == nullptr || destination == nullptr || destination[0] == '\0') return false;
  if (chunkSize == 0) chunkSize = kDefaultCopyChunk;
  uint8_t* work = static_cast<uint8_t*>(buffer);
  uint8_t* owned = nullptr;
  if (work == nullptr) {
    owned = static_cast<uint8_t*>(std::malloc(chunkSize));
    if (owned == nullptr) return false;
    work = owned;
  }

  VyrFile* out = Create(destination);
  if (out == nullptr) {
    std::free(owned);
    return false;
  }
  const uint32_t total = source->Size();
  if (size != nullptr) *size = total;
  if (progress != nullptr) *progress = 0;
  source->SeekTo(0);

  uint32_t copied = 0;
  bool complete = true;
  while (copied < total) {
    const uint32_t left = total - copied;
    const uint32_t want = left < chunkSize ? left : chunkSize;
    const uint32_t got = source->Read(work, want);
    // A source that ends before its size, or a destination that takes less, is an incomplete
    // copy.
    if (got == 0 || out->Write(work, got) != got) {
      complete = false;
      break;
    }
    copied += got;
    if (progress != nullptr) *progress = copied;
  }
  out->Release();
  if (!complete) PLAT_DeleteFile(destination);
  std::free(owned);
  return complete;
}
