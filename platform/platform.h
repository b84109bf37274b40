// The one place that talks to the operating system. Everything above it (the file layer, the
// front end) uses these plain functions; a port to another system replaces the implementation
// file (platform/posix.cpp) and keeps this interface.
#pragma once

#include <cstdint>

// An open operating-system file. Null means "no file".
struct PLAT_FileHandle;
typedef PLAT_FileHandle* PLAT_FILE;

// Opens or creates the named file by open mode: 0 read/write, created or emptied; 1 read only,
// existing file; 2 read/write, opened or created when missing. Any other mode, a null or empty
// name, or a refusal by the system gives null. Sharing: others may read. While a file is open
// through this layer for reading, an open of the same file (same device and inode, under any
// name) for writing fails and leaves the file unchanged; in particular it is not truncated.
PLAT_FILE PLAT_OpenFile(const char* name, int32_t mode);

// Reads or writes at the file pointer; returns the count transferred (0 on failure).
uint32_t PLAT_ReadFile(PLAT_FILE file, void* buffer, uint32_t count);
uint32_t PLAT_WriteFile(PLAT_FILE file, const void* buffer, uint32_t count);

// Moves the file pointer: origin 0 from the start, 1 from the current position, 2 from the end.
// Returns the new position (32-bit, as all sizes of this system).
uint32_t PLAT_SeekFile(PLAT_FILE file, int32_t offset, int32_t origin);

// Closes the file and forgets it. A null file is ignored.
void PLAT_CloseFile(PLAT_FILE file);

// Maps the whole file read-only. Returns null for an empty file or when the mapping cannot be
// made; *length receives the mapped length. Unmap with PLAT_UnmapFile(view, length).
const uint8_t* PLAT_MapFile(PLAT_FILE file, uint32_t* length);
void PLAT_UnmapFile(const uint8_t* view, uint32_t length);

// Deletes the named file; true when it was removed.
bool PLAT_DeleteFile(const char* name);

// Shows a message to the user: a first line with the title and the kind, then the text and a
// line feed. Information goes to standard output, errors to standard error.
enum PLAT_MessageKind { PLAT_INFORMATION = 0, PLAT_ERROR = 1 };
void PLAT_ShowMessage(const char* title, const char* text, PLAT_MessageKind kind);
