/* VyrFile objects for C programs and other languages' foreign-function interfaces: C functions
   over the library's disk and memory files. Installed as <sarvelin/vyrfile_c.h>; compiles as C
   (C99 or later) and as C++. The pointers are the same objects that C++ code handles as
   VyrFile, so they go straight to the SSND_ functions of <sarvelin/ssnd.h>.

   Positions, sizes and counts are 32-bit. Whoever makes a file ends it with VYR_Release, once.
   A file object is used by one thread at a time; distinct objects may be used on distinct
   threads at once. No function throws or prints. */
#ifndef SARVELIN_VYRFILE_C_H
#define SARVELIN_VYRFILE_C_H

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

#include "file/export.h"
#include "file/vyrfile.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens an existing file for reading; others may read it meanwhile, and no write through this
   library can change it while it is open. Null on failure, with errno set: EINVAL for a null
   name, ENOENT for an empty one or a missing file, EISDIR for a directory, ENOMEM when the
   object cannot be made, and otherwise what the system said (EACCES for a file that may not
   be read, and so on). */
SARVELIN_API VyrFile* VYR_OpenForReading(const char* name);
/* Creates a file for reading and writing, or empties an existing one; others may read it
   meanwhile. Refused, leaving an existing file as it was, while it is open for reading through
   this library (also in another process, under any name). Null on failure, with errno set as for
   VYR_OpenForReading (EAGAIN or EACCES for a file that is being read). */
SARVELIN_API VyrFile* VYR_CreateForWriting(const char* name);
/* An empty memory file that grows as it is written (by powers of two from 4096 bytes). Null,
   with errno ENOMEM, when it cannot be made. */
SARVELIN_API VyrFile* VYR_NewMemoryFile(void);

/* Writes count bytes from data at the file's position and advances it; returns the count
   written (a memory file grows at its end; a write it cannot take writes nothing and returns 0).
   0 for a null file or null data. */
SARVELIN_API uint32_t VYR_Write(VyrFile* file, const void* data, uint32_t count);
/* Reads up to count bytes at the position into data and advances it; returns the count read,
   fewer at the end of the file. 0 for a null file or null data. */
SARVELIN_API uint32_t VYR_Read(VyrFile* file, void* data, uint32_t count);
/* Moves the position: origin 0 from the start, 1 from the current position, 2 from the end.
   Returns the new position. A memory file clamps it to 0 ... size; a disk file leaves a target
   before the start alone and may be positioned past the end (a write there extends it). -1 for
   a null file, an origin other than 0, 1 or 2 (nothing moves), or a new position beyond
   2 GiB - 1, which the result cannot carry (the position has moved all the same). */
SARVELIN_API int32_t VYR_Seek(VyrFile* file, int32_t offset, int origin);
/* The file's size in bytes; the position is kept. 0 for a null file. */
SARVELIN_API uint32_t VYR_Size(VyrFile* file);
/* A memory file's content: VYR_Size bytes from this pointer. Null for a memory file that never
   held a byte, for a disk file (or any other kind) and for a null file. The pointer belongs to
   the file: it is valid until the next write to the file or its release. */
SARVELIN_API const uint8_t* VYR_MemoryData(VyrFile* file);
/* Closes the file and frees the object (for a memory file, its content). Null is ignored. */
SARVELIN_API void VYR_Release(VyrFile* file);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* SARVELIN_VYRFILE_C_H */
