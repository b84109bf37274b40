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
// not inherited by programs this process starts. A FIFO opened for reading waits for its writer
// (and then reads what it writes, to its end, without seeking); other opens never wait.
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

// Sets the file's size to `length`, cutting or extending it (with zeros); the file pointer
// stays where it was. False (PLAT_LastError tells why) when the system refuses.
bool PLAT_TruncateFile(PLAT_FILE file, uint32_t length);

// A new, empty file of the process's own for content on its way elsewhere (an input that cannot
// seek, say), readable, writable and seekable: in $TMPDIR, else /tmp, without a name where the
// file system allows it (Windows: in the folder of temporary files, removed when closed). Null
// when it cannot be made (PLAT_LastError tells why). Close it with PLAT_CloseFile.
PLAT_FILE PLAT_ScratchFile();

// Closes the file and forgets it. A null file is ignored.
void PLAT_CloseFile(PLAT_FILE file);

// Maps the whole file read-only. Returns null for an empty file, a file of 4 GiB or more, or
// when the mapping cannot be made; *length receives the mapped length (0 on failure). The view
// shows later writes through the same file within its length. Unmap with
// PLAT_UnmapFile(view, length); a null view is ignored.
const uint8_t* PLAT_MapFile(PLAT_FILE file, uint32_t* length);
void PLAT_UnmapFile(const uint8_t* view, uint32_t length);

// Has the system back the whole pages inside [address, address + length), memory this process
// owns and may write, in one request rather than one page fault at a time when they are first
// written. Their contents stay as they are. Where the system has no such request (or refuses it)
// nothing happens; the pages are then backed when first touched, as always.
void PLAT_PrefaultMemory(void* address, uint32_t length);

// Deletes the named file (not a directory); true when it was removed.
bool PLAT_DeleteFile(const char* name);

// True when an entry that is not a directory exists at the path (symbolic links followed).
bool PLAT_IsFile(const char* path);
// True when a directory exists at the path (symbolic links followed).
bool PLAT_IsDirectory(const char* path);

// True when both names lead to one existing file (symbolic links followed): the same device and
// inode on POSIX, the same volume and file index on Windows.
bool PLAT_SameFile(const char* a, const char* b);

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

// The system's code for the calling thread's last failure of a call of this layer that can fail
// (opening, reading, writing, the output calls below, deleting, and the POSIX standard streams),
// 0 when none failed yet: errno on POSIX, GetLastError's value on Windows, or
// PLAT_ERROR_BEING_READ.
// PLAT_ErrorText gives the system's own words for it ("No such file or directory").
constexpr int PLAT_ERROR_BEING_READ = -2;  // a write open refused: the file is open for reading
int PLAT_LastError();
std::string PLAT_ErrorText(int code);
// Sets the last error back to 0, so that a caller can tell whether the calls after it failed.
void PLAT_ClearLastError();

// The output of a conversion, written so that whatever the output name holds stays as it was
// until the new content is complete. Whatever the output is, `file` is a new, empty, seekable
// file open for reading and writing, made by PLAT_CreateOutput or PLAT_StandardOutput and
// written by the caller; PLAT_CommitOutput then puts its content in place:
// - A name that is missing or names a regular file (symbolic links followed: the file they point
//   to is the one replaced): `file` is a new file on the folder's file system, and `target` the
//   name it takes. On Linux it has no name at all until it is committed, so that no signal, not
//   even SIGKILL, leaves anything behind; on Windows, and where the file system cannot make such
//   a file, it has a name of its own beside the target (`temporary`, hidden on POSIX), which a
//   POSIX program that called PLAT_PrepareProgram removes when a signal ends it. On POSIX a
//   folder that takes no new file still lets an existing file that may be written be rewritten:
//   `file` is then a temporary file elsewhere, copied into it.
// - An existing entry that is not a regular file (a pipe, a FIFO, a terminal, a device) or
//   standard output: `stream`, opened for writing only and never emptied or sought (a FIFO's
//   open waits for its reader), and `file` a temporary file in the system's folder of temporary
//   files ($TMPDIR or /tmp, without a name on Linux; on Windows one that the system removes as
//   it is closed), copied to the stream from its start when committed. `temporary` and `target`
//   are empty.
// The caller reads and writes `file` only; the other members belong to this layer.
struct PLAT_OUTPUT {
  PLAT_FILE file = nullptr;
  PLAT_FILE stream = nullptr;
  std::string temporary;
  std::string target;
  bool inFolder = false;  // `file` stands on the target's file system (else it is copied there)
};
// Prepares the output of that name, changing nothing that exists. False (PLAT_LastError tells
// why) when the name is a directory (EISDIR on POSIX), an existing file cannot be written (no
// write access: the system's reason; open for reading through this layer, the input itself
// under any name: PLAT_ERROR_BEING_READ on POSIX; open elsewhere at all on Windows), or the
// folder cannot take a new file where one is needed (a missing name, or a file that is to be
// replaced by a new one). An existing non-regular entry is opened here.
bool PLAT_CreateOutput(const char* name, PLAT_OUTPUT* output);
// Standard output as the output, through a temporary file as for any stream.
bool PLAT_StandardOutput(PLAT_OUTPUT* output);
// Puts the content of `file`, from its start to its end, in place, once the caller is done
// with it, and closes everything:
// - A stream gets the content in chunks of bounded size. A reader that went away fails the
//   copy at once (EPIPE on POSIX).
// - A missing target: the new file, flushed to the disk, takes its name, with the access rights
//   its creation gave it (the umask and the folder's default ACL apply, as for any new file).
// - An existing target is replaced whole by the new file, flushed to the disk first, in one
//   step (a rename over it), so that a crash leaves either the old or the whole new file; the
//   new file takes the old one's permission bits (never set-user-ID, set-group-ID or sticky).
//   Where such a replacement would change what the user had, the content is instead copied into
//   the existing file itself, which keeps its identity, owner, group, mode, links, ACL and other
//   attributes: on POSIX when the new file's owner or group differs from the old one's, the old
//   file has more than one hard link or carries extended attributes (an ACL among them) that the
//   new file does not carry alike, or its folder does not let this user replace it (sticky and
//   neither the file nor the folder is ours, or not writable while the file is). Room for the content is reserved before the old
//   bytes are overwritten where the file system can, so that a full disk fails first. On
//   Windows the system's replacement keeps the old file's attributes and security.
// False (PLAT_LastError tells why) when a step failed: a new file is then removed, and the
// target holds what it held (but for a copy into the file itself that failed midway). Either
// way *output is empty afterwards.
bool PLAT_CommitOutput(PLAT_OUTPUT* output);
// Closes the output and removes a new file; the target and a stream get nothing. An empty
// output is ignored.
void PLAT_AbandonOutput(PLAT_OUTPUT* output);

// True when `name` is an existing regular file (symbolic links followed); then up to `count`
// of its first bytes go to `head` and their count to *got (fewer only when the file is
// shorter). A FIFO, a device or a folder gives false at once, without opening it; so does a
// missing name. A regular file that cannot be read gives true with *got 0 and PLAT_LastError
// set to the reason (an empty file leaves it as it was). Takes no lock: unlike PLAT_OpenFile's
// reads, it does not keep others from writing the file.
bool PLAT_RegularFileHead(const char* name, uint8_t* head, uint32_t count, uint32_t* got);

// Standard input, read to its end, for the reads of PLAT_ReadFile; close it with PLAT_CloseFile
// (the process's own stream stays open). Null when it is closed.
PLAT_FILE PLAT_StandardInput();

// Writes the text as it is to standard output (stream 1) or standard error (stream 2) and
// flushes it.
void PLAT_WriteStandard(int stream, const char* text);

// Called first by the program (not by the library): a reader of its output that goes away makes
// writes fail (EPIPE) instead of ending the process, and SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// SIGXFSZ remove a named new output file before they end the process as they would have (a
// file without a name needs nothing). Nothing to do on Windows.
void PLAT_PrepareProgram();

// Called first by every exported function: makes this module's own calls into the system work
// when another program loaded it as a library. The loader does not resolve the imports of an
// executable that LoadLibrary maps, so on the first such call the executable resolves them
// itself; started as a program, or on POSIX, there is nothing to do. False when the module
// cannot run at all: a loader that moved the image without relocating it (wine does so when the
// preferred address is taken; the build gives the executable an uncommon one). Cheap after the
// first call. Safe from any number of threads at once.
bool PLAT_PrepareExportedCall();

// One pointer of the calling thread's own, for the streaming layer: null until the thread sets
// it. When a thread that has a non-null value ends, `release` runs on it with that value (the
// value is cleared first); the main thread's value at process exit is left to the system. Every
// call passes the same release routine. False when the system cannot keep the value (nothing is
// stored then).
void* PLAT_ThreadValue();
bool PLAT_SetThreadValue(void* value, void (*release)(void*));
