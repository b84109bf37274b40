// Opens and creates disk files by name and hands them to the caller, who ends them with Release.
// Besides the three openings the object offers file-system services that nothing in the
// converter calls; a null or empty name fails every one of them. There is no open log: the
// interface's last three slots (NewOpenLog, SetOpenLog, AddToOpenLog) are not provided.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file/vyrfile.h"

class VyrFileSystem {
 public:
  VyrFileSystem() = default;

  // Slot order is part of the interface.
  virtual void Destroy();                       // deletes the object; files handed out stay
  virtual VyrFile* Create(const char* name);    // mode 0: created, or emptied when it exists
  virtual VyrFile* Open(const char* name);      // mode 1: an existing file, read only
  virtual VyrFile* OpenAlways(const char* name);  // mode 2: opened, or created when missing

  virtual bool IsFile(const char* path);        // an entry that is not a directory is there
  virtual bool IsDirectory(const char* path);   // a directory is there

  // Appends to *names the entries that match the pattern and returns how many it added. The
  // pattern is a path whose last part may hold wildcards ('*' any run, '?' one character);
  // "songs/*.mp3" lists songs/a.mp3, songs/b.mp3, ... (names keep the pattern's folder part),
  // sorted by name within each folder. An empty last part matches everything. Directories are
  // listed only when `directories` is set. With `recurse` the subfolders are searched for the
  // same last part too, each after the folder holding it (symbolic links to folders are not
  // followed, so the walk ends).
  virtual uint32_t FindFiles(std::vector<std::string>* names, const char* pattern, bool recurse,
                             bool directories);

  virtual bool Delete(const char* name);        // the file (not a directory) was deleted
  // The file now bears the new name. An existing entry of the new name is never replaced (the
  // move fails), and a move to another file system fails.
  virtual bool Move(const char* oldName, const char* newName);
  virtual bool MakeDirectories(const char* path);  // every directory along it exists afterwards

  // Copies the whole content of `source` (from its start; its position ends at its end) into
  // the file `destination`, created or emptied, `chunkSize` bytes at a time (0: 64 KiB),
  // through `buffer` (at least chunkSize bytes) or, when it is null, a buffer of its own.
  // *size (when given) receives the byte count to copy before copying starts, *progress (when
  // given) the bytes copied so far after every chunk. True when every byte arrived; otherwise
  // the incomplete destination is deleted. A destination that is the source itself fails
  // without harm when the source was opened for reading (the sharing rule refuses the
  // creation); a source open for writing must not be copied onto itself.
  virtual bool CopyFrom(VyrFile* source, const char* destination, uint32_t chunkSize,
                        void* buffer, uint32_t* progress, uint32_t* size);

 protected:
  virtual ~VyrFileSystem() = default;
};
