// The platform layer on Windows, over the Win32 calls of the ANSI family. The sharing rule of
// the file layer is the system's own here: every open lets others read and nothing more, so an
// open for writing of a file that is open (for reading or writing) fails, and fails before
// CREATE_ALWAYS could empty it.

#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

struct PLAT_FileHandle {
  HANDLE handle;
};

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Each thread's own, as GetLastError is.
thread_local int lastError = 0;

// Notes GetLastError's value as the last failure and returns the value given.
template <typename T>
T Failed(T result) {
  const DWORD code = GetLastError();
  lastError = code != 0 ? static_cast<int>(code) : static_cast<int>(ERROR_GEN_FAILURE);
  return result;
}

// The pointer where it stands; 0xFFFFFFFF beyond 4 GiB - 1, 0 when the file has none.
uint32_t CurrentPosition(HANDLE handle) {
  LONG high = 0;
  SetLastError(NO_ERROR);
  const DWORD low = SetFilePointer(handle, 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return 0;
  return high != 0 ? 0xFFFFFFFFu : low;
}

}  // namespace

PLAT_FILE PLAT_OpenFile(const char* name, int32_t mode) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  DWORD access = 0;
  DWORD disposition = 0;
  switch (mode) {
    case 0:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case 1:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case 2:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    default:
      return nullptr;
  }
  // No security attributes: the handle is not inherited by programs this process starts. A
  // directory does not open without FILE_FLAG_BACKUP_SEMANTICS, so it gives null as it should.
  const HANDLE handle = CreateFileA(name, access, FILE_SHARE_READ, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed<PLAT_FILE>(nullptr);
  PLAT_FileHandle* file = new (std::nothrow) PLAT_FileHandle;
  if (file == nullptr) {
    CloseHandle(handle);
    return nullptr;
  }
  file->handle = handle;
  return file;
}

uint32_t PLAT_ReadFile(PLAT_FILE file, void* buffer, uint32_t count) {
  if (file == nullptr || buffer == nullptr) return 0;
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  // A pipe or a console may deliver less than asked; only 0 bytes mean the end.
  while (done < count) {
    DWORD got = 0;
    if (!ReadFile(file->handle, bytes + done, count - done, &got, nullptr)) {
      // A pipe whose writer closed ends like a file.
      if (GetLastError() != ERROR_BROKEN_PIPE) Failed(0);
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

uint32_t PLAT_WriteFile(PLAT_FILE file, const void* buffer, uint32_t count) {
  if (file == nullptr || buffer == nullptr) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    DWORD put = 0;
    if (!WriteFile(file->handle, bytes + done, count - done, &put, nullptr)) {
      Failed(0);
      break;
    }
    if (put == 0) {
      SetLastError(ERROR_DISK_FULL);
      Failed(0);
      break;
    }
    done += put;
  }
  return done;
}

uint32_t PLAT_SeekFile(PLAT_FILE file, int32_t offset, int32_t origin) {
  if (file == nullptr) return 0;
  // The high word makes the distance 64-bit: origin 0 takes the offset as an unsigned
  // position, origins 1 and 2 as a signed distance. A target before the start fails with the
  // pointer unmoved (ERROR_NEGATIVE_SEEK).
  LONG high = 0;
  DWORD method = FILE_BEGIN;
  switch (origin) {
    case 0:
      method = FILE_BEGIN;
      break;
    case 1:
    case 2:
      method = origin == 1 ? FILE_CURRENT : FILE_END;
      high = offset < 0 ? -1 : 0;
      break;
    default:
      return CurrentPosition(file->handle);
  }
  SetLastError(NO_ERROR);
  const DWORD low = SetFilePointer(file->handle, static_cast<LONG>(offset), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
    return CurrentPosition(file->handle);
  return high != 0 ? 0xFFFFFFFFu : low;
}

bool PLAT_TruncateFile(PLAT_FILE file, uint32_t length) {
  if (file == nullptr) return false;
  LARGE_INTEGER here = {};
  LARGE_INTEGER at = {};
  at.QuadPart = length;
  const bool done = (SetFilePointerEx(file->handle, LARGE_INTEGER{}, &here, FILE_CURRENT) &&
                     SetFilePointerEx(file->handle, at, nullptr, FILE_BEGIN) &&
                     SetEndOfFile(file->handle)) ||
                    Failed(false);
  // The pointer goes back where it was, whatever happened.
  SetFilePointerEx(file->handle, here, nullptr, FILE_BEGIN);
  return done;
}

void PLAT_CloseFile(PLAT_FILE file) {
  if (file == nullptr) return;
  CloseHandle(file->handle);
  delete file;
}

const uint8_t* PLAT_MapFile(PLAT_FILE file, uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (file == nullptr) return nullptr;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file->handle, &size)) return nullptr;
  if (size.QuadPart <= 0 || size.QuadPart > static_cast<LONGLONG>(UINT32_MAX)) return nullptr;
  // A mapping of the whole file (size 0) with committed pages, and a view of all of it.
  const HANDLE mapping =
      CreateFileMappingA(file->handle, nullptr, PAGE_READONLY | SEC_COMMIT, 0, 0, nullptr);
  if (mapping == nullptr) return nullptr;
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  // The view holds the mapping (and the file) for as long as it exists; the handle to the
  // mapping object is needed no longer.
  CloseHandle(mapping);
  if (view == nullptr) return nullptr;
  if (length != nullptr) *length = static_cast<uint32_t>(size.QuadPart);
  return static_cast<const uint8_t*>(view);
}

void PLAT_UnmapFile(const uint8_t* view, uint32_t length) {
  if (view == nullptr || length == 0) return;
  UnmapViewOfFile(view);
}

// Committed pages of a process's own memory are backed when first touched; there is no cheaper
// request for it here.
void PLAT_PrefaultMemory(void*, uint32_t) {}

bool PLAT_DeleteFile(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  return DeleteFileA(name) != 0 || Failed(false);
}

bool PLAT_IsFile(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool PLAT_IsDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PLAT_SameFile(const char* a, const char* b) {
  if (a == nullptr || b == nullptr || a[0] == '\0' || b[0] == '\0') return false;
  BY_HANDLE_FILE_INFORMATION info[2];
  const char* names[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    // No access asked: only the file's identity is read, whoever holds it open.
    const HANDLE handle = CreateFileA(names[i], 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const BOOL known = GetFileInformationByHandle(handle, &info[i]);
    CloseHandle(handle);
    if (!known) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
         info[0].nFileIndexLow == info[1].nFileIndexLow;
}

bool PLAT_MoveFile(const char* oldName, const char* newName) {
  if (oldName == nullptr || oldName[0] == '\0' || newName == nullptr || newName[0] == '\0')
    return false;
  // MoveFileA never replaces an existing entry.
  return MoveFileA(oldName, newName) != 0;
}

bool PLAT_MakeDirectories(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  const std::string whole(path);
  // Each prefix that ends before a separator, then the whole path. "Already there" is fine,
  // and so is a prefix that is no directory to make (a drive "C:", a server name); whatever
  // else went wrong shows in the final test.
  for (size_t i = 1; i < whole.size(); ++i) {
    if (!IsSeparator(whole[i]) || IsSeparator(whole[i - 1])) continue;
    CreateDirectoryA(whole.substr(0, i).c_str(), nullptr);
  }
  CreateDirectoryA(path, nullptr);
  return PLAT_IsDirectory(path);
}

bool PLAT_ListDirectory(const char* path, std::vector<PLAT_DirEntry>* entries) {
  if (path == nullptr || path[0] == '\0' || entries == nullptr) return false;
  if (!PLAT_IsDirectory(path)) return false;
  std::string pattern(path);
  if (!IsSeparator(pattern.back())) pattern += '\\';
  pattern += '*';
  std::vector<PLAT_DirEntry> found;
  WIN32_FIND_DATAA data;
  const HANDLE search = FindFirstFileA(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    // The root of an empty drive has no "." entry, so nothing at all matches there.
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  do {
    const char* name = data.cFileName;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    // A link to a folder is a directory that is also a reparse point.
    const bool isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    found.push_back(PLAT_DirEntry{name, isDirectory, isLink});
  } while (FindNextFileA(search, &data));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  if (!complete) return false;
  std::sort(found.begin(), found.end(),
            [](const PLAT_DirEntry& a, const PLAT_DirEntry& b) { return a.name < b.name; });
  entries->insert(entries->end(), found.begin(), found.end());
  return true;
}

void PLAT_ShowMessage(const char* title, const char* text, PLAT_MessageKind kind) {
  // No owner window; modal to the program, so this returns when the user has dismissed it.
  const UINT icon = kind == PLAT_ERROR ? MB_ICONERROR : MB_ICONINFORMATION;
  MessageBoxA(nullptr, text != nullptr ? text : "", title != nullptr ? title : "", MB_OK | icon);
}

// The executable's own import resolution, for a program that loaded it with LoadLibraryA: the
// loader maps an executable that way with its relocations applied but its import address
// table untouched, so every call into a system DLL would jump to a name's offset. Nothing here
// may call through that table before it is filled: the system's LoadLibraryA and GetProcAddress
// are found by walking the loaded modules from the process environment block, and the loops
// are plain enough not to become calls of the C library.

extern "C" IMAGE_DOS_HEADER __ImageBase;  // this image, placed by the linker

namespace {

typedef HMODULE(WINAPI* LoadLibraryFunction)(LPCSTR);
typedef FARPROC(WINAPI* GetProcAddressFunction)(HMODULE, LPCSTR);
typedef BOOL(WINAPI* VirtualProtectFunction)(LPVOID, SIZE_T, DWORD, PDWORD);

// 0 nothing done, 1 one thread resolving the imports, 2 resolved. Nothing of the system can be
// called before they are, so the other threads wait for the first one on the flag alone.
std::atomic<int> importsState{0};

// A pointer to itself, relocated with everything else when the image does not stand at its
// preferred address. On x86-64 the code reaches it relative to the instruction pointer, so a
// mismatch shows an image that the loader moved without relocating it.
const void* const selfAddress = &selfAddress;

bool ImageRelocated() {
  const void* const* where = &selfAddress;
  __asm__("" : "+r"(where));
  return *where == static_cast<const void*>(where);
}

// This image, as a pointer to all of it rather than to the one header the symbol names.
const uint8_t* OwnImage() {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(&__ImageBase);
  __asm__("" : "+r"(base));
  return base;
}

// The process environment block, from the thread's own block.
const PEB* ProcessBlock() {
  const PEB* peb;
#if defined(__x86_64__)
  __asm__("movq %%gs:0x60, %0" : "=r"(peb));
#else
  __asm__("movl %%fs:0x30, %0" : "=r"(peb));
#endif
  return peb;
}

const IMAGE_DATA_DIRECTORY& Directory(const uint8_t* base, int which) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.DataDirectory[which];
}

bool SameName(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The module's own (not forwarded) export of that name, or null.
void* OwnExport(const uint8_t* base, const char* name) {
  const IMAGE_DATA_DIRECTORY& entry = Directory(base, IMAGE_DIRECTORY_ENTRY_EXPORT);
  if (entry.VirtualAddress == 0 || entry.Size == 0) return nullptr;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    if (!SameName(reinterpret_cast<const char*>(base + names[i]), name)) continue;
    if (ordinals[i] >= exports->NumberOfFunctions) return nullptr;
    const DWORD rva = functions[ordinals[i]];
    // An address inside the export directory is a forwarder ("OTHER.Name"), not code.
    if (rva >= entry.VirtualAddress && rva < entry.VirtualAddress + entry.Size) return nullptr;
    return const_cast<uint8_t*>(base + rva);
  }
  return nullptr;
}

// The first loaded module that has both functions as code of its own (kernelbase or kernel32).
bool FindLoaderFunctions(LoadLibraryFunction* load, GetProcAddressFunction* find) {
  const PEB* peb = ProcessBlock();
  if (peb == nullptr || peb->Ldr == nullptr) return false;
  const LIST_ENTRY* head = &peb->Ldr->InMemoryOrderModuleList;
  for (const LIST_ENTRY* link = head->Flink; link != nullptr && link != head; link = link->Flink) {
    const auto* module = CONTAINING_RECORD(link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
    const auto* base = static_cast<const uint8_t*>(module->DllBase);
    if (base == nullptr) continue;
    void* l = OwnExport(base, "LoadLibraryA");
    void* g = OwnExport(base, "GetProcAddress");
    if (l != nullptr && g != nullptr) {
      *load = reinterpret_cast<LoadLibraryFunction>(l);
      *find = reinterpret_cast<GetProcAddressFunction>(g);
      return true;
    }
  }
  return false;
}

void ResolveOwnImports() {
  const uint8_t* base = OwnImage();
  const IMAGE_DATA_DIRECTORY& entry = Directory(base, IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (entry.VirtualAddress == 0) return;
  const auto* first = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + entry.VirtualAddress);
  // A table the loader filled no longer holds the name offsets that the lookup table holds.
  if (first->Name == 0 || first->OriginalFirstThunk == 0) return;
  if (reinterpret_cast<const IMAGE_THUNK_DATA*>(base + first->FirstThunk)->u1.AddressOfData !=
      reinterpret_cast<const IMAGE_THUNK_DATA*>(base + first->OriginalFirstThunk)->u1.AddressOfData)
    return;

  LoadLibraryFunction load = nullptr;
  GetProcAddressFunction find = nullptr;
  if (!FindLoaderFunctions(&load, &find)) return;
  HMODULE kernel = load("kernel32.dll");
  const auto protect = reinterpret_cast<VirtualProtectFunction>(
      reinterpret_cast<void*>(kernel != nullptr ? find(kernel, "VirtualProtect") : nullptr));

  for (const IMAGE_IMPORT_DESCRIPTOR* d = first; d->Name != 0; ++d) {
    HMODULE library = load(reinterpret_cast<const char*>(base + d->Name));
    if (library == nullptr) continue;
    const auto* lookup = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + (d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(const_cast<uint8_t*>(base) + d->FirstThunk);
    size_t count = 0;
    while (lookup[count].u1.AddressOfData != 0) ++count;
    DWORD previous = 0;
    const bool unprotected =
        protect != nullptr && protect(slots, count * sizeof *slots, PAGE_READWRITE, &previous);
    for (size_t i = 0; i < count; ++i) {
      const auto data = lookup[i].u1.AddressOfData;
      const char* name =
          IMAGE_SNAP_BY_ORDINAL(data)
              ? reinterpret_cast<const char*>(static_cast<uintptr_t>(IMAGE_ORDINAL(data)))
              : reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + data)->Name;
      slots[i].u1.Function = reinterpret_cast<uintptr_t>(find(library, name));
    }
    if (unprotected) protect(slots, count * sizeof *slots, previous, &previous);
  }
}

}  // namespace

bool PLAT_PrepareExportedCall() {
  if (importsState.load(std::memory_order_acquire) == 2) return true;
  // Absolute addresses in a moved, unrelocated image are wrong: nothing may run there.
  if (!ImageRelocated()) return false;
  int expected = 0;
  if (importsState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    ResolveOwnImports();
    importsState.store(2, std::memory_order_release);
    return true;
  }
  while (importsState.load(std::memory_order_acquire) != 2) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_ia32_pause();
#endif
  }
  return true;
}

namespace {

// Fiber-local storage: the system calls its callback with a thread's value when the thread ends,
// also in an executable that another program loaded as a library (which gets no thread
// notifications of its own). The callback is this module's code, so the module is pinned when
// the slot is made: a FreeLibrary of the executable then leaves it mapped, and no call at a
// thread's end can reach code that is gone.
INIT_ONCE threadSlotOnce = INIT_ONCE_STATIC_INIT;
std::atomic<DWORD> threadSlot{FLS_OUT_OF_INDEXES};
std::atomic<void (*)(void*)> threadRelease{nullptr};

void WINAPI ReleaseThreadValue(void* value) {
  void (*release)(void*) = threadRelease.load(std::memory_order_acquire);
  if (value != nullptr && release != nullptr) release(value);
}

BOOL CALLBACK MakeThreadSlot(PINIT_ONCE, PVOID, PVOID*) {
  HMODULE self = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCSTR>(&ReleaseThreadValue), &self) != 0) {
    threadSlot.store(FlsAlloc(ReleaseThreadValue), std::memory_order_release);
  }
  return TRUE;
}

bool ThreadSlotReady() {
  InitOnceExecuteOnce(&threadSlotOnce, MakeThreadSlot, nullptr, nullptr);
  return threadSlot.load(std::memory_order_acquire) != FLS_OUT_OF_INDEXES;
}

}  // namespace

void* PLAT_ThreadValue() {
  return ThreadSlotReady() ? FlsGetValue(threadSlot.load(std::memory_order_relaxed)) : nullptr;
}

bool PLAT_SetThreadValue(void* value, void (*release)(void*)) {
  threadRelease.store(release, std::memory_order_release);
  return ThreadSlotReady() && FlsSetValue(threadSlot.load(std::memory_order_relaxed), value) != 0;
}

int PLAT_LastError() { return lastError; }

void PLAT_ClearLastError() { lastError = 0; }

std::string PLAT_ErrorText(int code) {
  if (code == PLAT_ERROR_BEING_READ) return "the file is open for reading";
  char text[512];
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string result(text, length);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
    result.pop_back();
  return result.empty() ? "error " + std::to_string(code) : result;
}

namespace {

// What one copy moves at most: bounded memory whatever the length of the file.
constexpr DWORD kCopyChunk = 1u << 20;

void ResetOutput(PLAT_OUTPUT* output) {
  output->file = nullptr;
  output->stream = nullptr;
  output->temporary.clear();
  output->target.clear();
  output->inFolder = false;
}

PLAT_FILE Wrap(HANDLE handle) {
  PLAT_FileHandle* file = new (std::nothrow) PLAT_FileHandle;
  if (file == nullptr) {
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return Failed<PLAT_FILE>(nullptr);
  }
  file->handle = handle;
  return file;
}

// The folder part of a path, with its last separator (or the ':' of a drive), or empty.
std::string FolderOf(const std::string& path) {
  const size_t at = path.find_last_of("\\/:");
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

unsigned outputSerial = 0;

// A name of this process's own in `folder`, different at every call.
std::string TemporaryName(const std::string& folder) {
  return folder + "~sarvelin-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(outputSerial++) + ".tmp";
}

// A new file of a name of its own in `folder`, for reading and writing; INVALID_HANDLE_VALUE
// (with the system's reason) when the folder takes none.
HANDLE NewFileIn(const std::string& folder, DWORD flags, std::string* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = TemporaryName(folder);
    const HANDLE handle = CreateFileA(name->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, CREATE_NEW, flags, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// A file for content on its way to a stream: in the folder of temporary files, and removed by
// the system once closed, however the process ends.
HANDLE ScratchFile() {
  char folder[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > MAX_PATH) {
    if (length != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  std::string name;
  return NewFileIn(std::string(folder, length),
                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, &name);
}

// A handle of the process's own standard stream of its own, so that closing it leaves the
// stream open.
PLAT_FILE StandardStream(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return Failed<PLAT_FILE>(nullptr);
  }
  return Wrap(copy);
}

// A stream as the output (it takes the stream): the content goes to a scratch file first, and
// to the stream once complete.
bool StreamOutput(PLAT_FILE stream, PLAT_OUTPUT* output) {
  if (stream == nullptr) return false;
  const HANDLE scratch = ScratchFile();
  if (scratch == INVALID_HANDLE_VALUE) {
    Failed(0);
    PLAT_CloseFile(stream);
    return false;
  }
  output->file = Wrap(scratch);
  if (output->file == nullptr) {
    PLAT_CloseFile(stream);
    return false;
  }
  output->stream = stream;
  return true;
}

// Copies the content of `from`, from its start to its end, to `to`, in chunks of bounded size.
// False, with the reason noted, when a read or a write fails.
bool CopyContent(HANDLE from, HANDLE to) {
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(from, start, nullptr, FILE_BEGIN)) return Failed(false);
  uint8_t* chunk = new (std::nothrow) uint8_t[kCopyChunk];
  if (chunk == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return Failed(false);
  }
  bool done = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, chunk, kCopyChunk, &got, nullptr)) {
      done = Failed(false);
      break;
    }
    if (got == 0) break;
    for (DWORD at = 0; at < got;) {
      DWORD put = 0;
      if (!WriteFile(to, chunk + at, got - at, &put, nullptr)) {
        done = Failed(false);
        break;
      }
      if (put == 0) {
        SetLastError(ERROR_DISK_FULL);
        done = Failed(false);
        break;
      }
      at += put;
    }
    if (!done) break;
  }
  delete[] chunk;
  return done;
}

// A name in the wide form the system's replacement takes, from the code page of the ANSI
// calls, and made absolute (a replacement finds the folder for its own work from the name);
// empty when it does not convert.
std::wstring Wide(const std::string& name) {
  const int length = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, &wide[0], length) != length)
    return std::wstring();
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::wstring();
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
  if (written == 0 || written >= needed) return std::wstring();
  full.resize(written);
  return full;
}

// The system's replacement of an existing file: the new file takes its name, its attributes
// and its security.
bool ReplaceExisting(const std::string& temporary, const std::string& target) {
  const std::wstring wideTarget = Wide(target);
  const std::wstring wideTemporary = Wide(temporary);
  if (wideTarget.empty() || wideTemporary.empty()) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  return ReplaceFileW(wideTarget.c_str(), wideTemporary.c_str(), nullptr,
                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
}

// Puts the closed new file in place of the target: replacing it when there is one, else moved
// to its name (and the name flushed to the disk). At most twice, for a target that comes or
// goes meanwhile.
bool PutInPlace(const std::string& temporary, const std::string& target) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
      if (ReplaceExisting(temporary, target)) return true;
      if (GetLastError() != ERROR_FILE_NOT_FOUND) return Failed(false);
    } else {
      if (MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return Failed(false);
    }
  }
  return Failed(false);
}

}  // namespace

bool PLAT_CreateOutput(const char* name, PLAT_OUTPUT* output) {
  if (output == nullptr) return false;
  ResetOutput(output);
  if (name == nullptr || name[0] == '\0') {
    SetLastError(ERROR_INVALID_NAME);
    return Failed(false);
  }
  // An existing file must be one this program could write, under the sharing rule: opened for
  // writing (never emptied) and closed again at once. A device, a pipe or a console is the
  // stream the finished content goes to.
  const HANDLE existing = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    if (GetFileType(existing) != FILE_TYPE_DISK) return StreamOutput(Wrap(existing), output);
    CloseHandle(existing);
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return Failed(false);
  }

  const std::string target = name;
  std::string temporary;
  const HANDLE handle = NewFileIn(FolderOf(target), FILE_ATTRIBUTE_NORMAL, &temporary);
  if (handle == INVALID_HANDLE_VALUE) return Failed(false);
  output->file = Wrap(handle);
  if (output->file == nullptr) {
    DeleteFileA(temporary.c_str());
    return false;
  }
  output->temporary = temporary;
  output->target = target;
  output->inFolder = true;
  return true;
}

bool PLAT_StandardOutput(PLAT_OUTPUT* output) {
  if (output == nullptr) return false;
  ResetOutput(output);
  return StreamOutput(StandardStream(STD_OUTPUT_HANDLE), output);
}

bool PLAT_CommitOutput(PLAT_OUTPUT* output) {
  if (output == nullptr || output->file == nullptr) return false;
  const HANDLE handle = output->file->handle;
  delete output->file;
  output->file = nullptr;
  bool done = true;
  if (output->stream != nullptr) {
    done = CopyContent(handle, output->stream->handle);
    PLAT_CloseFile(output->stream);
    output->stream = nullptr;
    CloseHandle(handle);  // the scratch file goes with its handle
  } else {
    // Flushed before it takes the name, so that after a crash the name holds either the old
    // file or the whole new one.
    if (!FlushFileBuffers(handle)) done = Failed(false);
    if (!CloseHandle(handle) && done) done = Failed(false);
    if (done) done = PutInPlace(output->temporary, output->target);
    if (!done) DeleteFileA(output->temporary.c_str());
  }
  ResetOutput(output);
  return done;
}

void PLAT_AbandonOutput(PLAT_OUTPUT* output) {
  if (output == nullptr) return;
  if (output->file != nullptr) PLAT_CloseFile(output->file);
  if (output->stream != nullptr) PLAT_CloseFile(output->stream);
  if (!output->temporary.empty()) DeleteFileA(output->temporary.c_str());
  ResetOutput(output);
}

bool PLAT_RegularFileHead(const char* name, uint8_t* head, uint32_t count, uint32_t* got) {
  if (got != nullptr) *got = 0;
  if (name == nullptr || name[0] == '\0') return false;
  // A name in the device space ("\\.\pipe\..."): no file, and opening a pipe would take one of
  // its instances from the program that waits for a writer.
  if (IsSeparator(name[0]) && IsSeparator(name[1]) && name[2] == '.' && IsSeparator(name[3]))
    return false;
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  // Shared with every other open, writers too: the look keeps nobody out.
  const HANDLE handle =
      CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Failed(0);
    return true;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return false;
  }
  uint32_t done = 0;
  while (head != nullptr && done < count) {
    DWORD n = 0;
    if (!ReadFile(handle, head + done, count - done, &n, nullptr)) {
      Failed(0);
      done = 0;
      break;
    }
    if (n == 0) break;
    done += n;
  }
  CloseHandle(handle);
  if (got != nullptr) *got = done;
  return true;
}

PLAT_FILE PLAT_StandardInput() { return StandardStream(STD_INPUT_HANDLE); }

void PLAT_WriteStandard(int stream, const char* text) {
  const HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text == nullptr) return;
  DWORD written = 0;
  WriteFile(handle, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

void PLAT_PrepareProgram() {}

PLAT_FILE PLAT_ScratchFile() {
  const HANDLE scratch = ScratchFile();
  if (scratch == INVALID_HANDLE_VALUE) return Failed<PLAT_FILE>(nullptr);
  return Wrap(scratch);
}
