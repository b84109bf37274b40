// The one place that talks to the operating system. Everything above it (the file layer, the
// front end) uses these plain functions; a port to another system replaces the implementation
// file (platform/posix.cpp) and keeps this interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An open operating-system file. Null means "no file".
struct PLAT_FileHandle;
typedef PLAT_FileHandle* PLAT_FILE;

// Opens or creates the named file by open mode: 0 read/write, created or emptied; 1 read only,
// existing file; 2 read/write, opened or created when missing. Any other mode, a null or empty
// name, a directory, or a refusal by the system gives null. Sharing: others may read. While a
// file is open through this layer for reading, an open of the same file (same device and inode,
// under any name, also from another process) for writing fails and leaves the file unchanged;
// in particular it is not truncated. Opening for reading is allowed while the file is open for
// reading; while it is open for writing, POSIX allows it and Windows refuses it (there every open
// shares reading only, so a file open for writing cannot be opened again at all). The handle is
// not inherited by programs this process starts.
PLAT_FILE PLAT_OpenFile(const char* name, int32_t mode);

// Reads or writes at the file pointer and advances it; returns the count transferred. A failure
// before any byte moved gives 0; one after part of the count moved gives that part.
uint32_t PLAT_ReadFile(PLAT_FILE file, void* buffer, uint32_t count);
uint32_t PLAT_WriteFile(PLAT_FILE file, const void* buffer, uint32_t count);

// Moves the file pointer and returns the new position. Origin 0 takes the offset as an unsigned
// 32-bit position (so every position of a 32-bit size is reachable); 1 adds the signed offset to
// the current position, 2 to the end. A target before the start, or an unknown origin, leaves
// the pointer where it was and returns that position. A position beyond 4 GiB - 1 reads as
// 0xFFFFFFFF. The pointer may pass the end of the file; a write there extends it.
uint32_t PLAT_SeekFile(PLAT_FILE file, int32_t offset, int32_t origin);

// Closes the file and forgets it. A null file is ignored.
void PLAT_CloseFile(PLAT_FILE file);

// Maps the whole file read-only. Returns null for an empty file, a file of 4 GiB or more, or
// when the mapping cannot be made; *length receives the mapped length (0 on failure). The view
// shows later writes through the same file within its length. Unmap with
// PLAT_UnmapFile(view, length); a null view is ignored.
const uint8_t* PLAT_MapFile(PLAT_FILE file, uint32_t* length);
void PLAT_UnmapFile(const uint8_t* view, uint32_t length);

// Deletes the named file (not a directory); true when it was removed.
bool PLAT_DeleteFile(const char* name);

// True when an entry that is not a directory exists at the path (symbolic links followed).
bool PLAT_IsFile(const char* path);
// True when a directory exists at the path (symbolic links followed).
bool PLAT_IsDirectory(const char* path);

// Gives the file or directory the new name. Fails, changing nothing, when an entry of the new
// name exists already. Between file systems POSIX fails; Windows moves a file by copying it.
bool PLAT_MoveFile(const char* oldName, const char* newName);

// Creates every missing directory along the path; true when all of them exist afterwards.
bool PLAT_MakeDirectories(const char* path);

// One entry of a directory listing. isDirectory follows symbolic links; isLink tells that the
// entry itself is a symbolic link (a walk that descends only into non-links cannot loop).
struct PLAT_DirEntry {
  std::string name;
  bool isDirectory;
  bool isLink;
};
// Appends the entries of the directory, without "." and "..", sorted by name; false when the
// directory cannot be read (nothing is appended then).
bool PLAT_ListDirectory(const char* path, std::vector<PLAT_DirEntry>* entries);

// Shows a message to the user and returns once the user has seen it. POSIX: a first line
// "<title> - information" or "<title> - error", then the text exactly and a line feed;
// information goes to standard output, errors to standard error; the stream is flushed.
// Windows: a modal message box with no owner window, the title, the text, the information or
// the error icon and an OK button (it returns at once where there is no display). A null title
// or text counts as empty.
enum PLAT_MessageKind { PLAT_INFORMATION = 0, PLAT_ERROR = 1 };
void PLAT_ShowMessage(const char* title, const char* text, PLAT_MessageKind kind);

// Called first by every exported function: makes this module's own calls into the system work
// when another program loaded it as a library. The loader does not resolve the imports of an
// executable that LoadLibrary maps, so on the first such call the executable resolves them
// itself; started as a program, or on POSIX, there is nothing to do. False when the module
// cannot run at all: a loader that moved the image without relocating it (wine does so when the
// preferred address is taken; the build gives the executable an uncommon one). Cheap after the
// first call.
bool PLAT_PrepareExportedCall();
