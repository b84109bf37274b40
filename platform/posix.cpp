// The platform layer on a POSIX system (Linux: open-file-description locks, renameat2, files
// made without a name and linked in once complete).

#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

// Positions and sizes are 64-bit on every system, 32-bit ones included: the build defines
// _FILE_OFFSET_BITS=64, without which a 32-bit off_t could not even hold the 4 GiB - 1 that a
// position reports at most.
static_assert(sizeof(off_t) >= 8, "build with 64-bit file offsets (_FILE_OFFSET_BITS=64)");

struct PLAT_FileHandle {
  int fd;
};

namespace {

// One system call moves at most this much, so that a 32-bit count never meets the kernel's
// per-call limit or a signed size type.
constexpr uint32_t kMaxTransfer = 1u << 30;

// An open-file-description lock over the whole file. Such a lock belongs to the open file,
// not to the process, so two opens in one process conflict just as two processes do.
bool SetWholeFileLock(int fd, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Each thread's own, as errno is: threads that convert at once fail on their own files.
thread_local int lastError = 0;

// Notes errno as the last failure and returns the value given, for the failure paths.
template <typename T>
T Failed(T result) {
  lastError = errno != 0 ? errno : EIO;
  return result;
}

void CloseDescriptor(int fd) {
  // A close interrupted by a signal has still released the descriptor on Linux; retrying
  // could close a descriptor opened meanwhile.
  close(fd);
}

}  // namespace

PLAT_FILE PLAT_OpenFile(const char* name, int32_t mode) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  int flags = 0;
  switch (mode) {
    case 0:
    case 2:
      // Never O_TRUNC here: the file may be open for reading elsewhere, which is only known
      // once it is open. Mode 0 empties it after the check below.
      flags = O_RDWR | O_CREAT;
      break;
    case 1:
      flags = O_RDONLY;
      break;
    default:
      return nullptr;
  }
  // O_NONBLOCK keeps the open itself from waiting (a named pipe without a reader, a device); it
  // is cleared again before any transfer. A named pipe opened for reading is the input of a
  // writer yet to come, so that open waits for it: without a writer there is nothing to read.
  flags |= O_CLOEXEC | O_NOCTTY;
  struct stat entry;
  if (mode != 1 || stat(name, &entry) != 0 || !S_ISFIFO(entry.st_mode)) flags |= O_NONBLOCK;

  int fd;
  do {
    fd = open(name, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failed<PLAT_FILE>(nullptr);

  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  if (!known || S_ISDIR(st.st_mode)) {
    if (known) errno = EISDIR;
    Failed(0);
    CloseDescriptor(fd);
    return nullptr;
  }
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    Failed(0);
    CloseDescriptor(fd);
    return nullptr;
  }

  if (mode == 1) {
    // Held until the file is closed, so that no write open through this layer can change the
    // file under the reader. When it cannot be had (a writer elsewhere holds a lock, or the
    // file system keeps none) the read goes ahead: reading is always shared.
    SetWholeFileLock(fd, F_RDLCK);
  } else {
    if (SetWholeFileLock(fd, F_WRLCK)) {
      // Released at once: the probe only asks whether somebody reads the file, and a held
      // write lock would keep later readers from protecting themselves.
      SetWholeFileLock(fd, F_UNLCK);
    } else if (errno == EAGAIN || errno == EACCES) {
      // Somebody reads this file: writing would change it under them.
      lastError = PLAT_ERROR_BEING_READ;
      CloseDescriptor(fd);
      return nullptr;
    }
    // Any other failure means the file system keeps no locks; then no reader holds one either.
    if (mode == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
      Failed(0);
      CloseDescriptor(fd);
      return nullptr;
    }
  }

  PLAT_FileHandle* file = new (std::nothrow) PLAT_FileHandle;
  if (file == nullptr) {
    CloseDescriptor(fd);
    return nullptr;
  }
  file->fd = fd;
  return file;
}

uint32_t PLAT_ReadFile(PLAT_FILE file, void* buffer, uint32_t count) {
  if (file == nullptr || buffer == nullptr) return 0;
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const uint32_t want = std::min(count - done, kMaxTransfer);
    const ssize_t got = read(file->fd, bytes + done, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      Failed(0);
      break;
    }
    if (got == 0) break;  // end of the file
    done += static_cast<uint32_t>(got);
  }
  return done;
}

uint32_t PLAT_WriteFile(PLAT_FILE file, const void* buffer, uint32_t count) {
  if (file == nullptr || buffer == nullptr) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const uint32_t want = std::min(count - done, kMaxTransfer);
    const ssize_t put = write(file->fd, bytes + done, want);
    if (put < 0) {
      if (errno == EINTR) continue;
      Failed(0);
      break;
    }
    if (put == 0) {
      errno = ENOSPC;
      Failed(0);
      break;
    }
    done += static_cast<uint32_t>(put);
  }
  return done;
}

uint32_t PLAT_SeekFile(PLAT_FILE file, int32_t offset, int32_t origin) {
  if (file == nullptr) return 0;
  off_t position;
  switch (origin) {
    case 0:
      position = lseek(file->fd, static_cast<off_t>(static_cast<uint32_t>(offset)), SEEK_SET);
      break;
    case 1:
    case 2:
      // A target before the start fails with the pointer unmoved; report where it stays.
      position = lseek(file->fd, offset, origin == 1 ? SEEK_CUR : SEEK_END);
      if (position < 0) position = lseek(file->fd, 0, SEEK_CUR);
      break;
    default:
      position = lseek(file->fd, 0, SEEK_CUR);
      break;
  }
  if (position < 0) return 0;  // not a seekable file
  if (static_cast<uint64_t>(position) > UINT32_MAX) return UINT32_MAX;
  return static_cast<uint32_t>(position);
}

bool PLAT_TruncateFile(PLAT_FILE file, uint32_t length) {
  if (file == nullptr) return false;
  int result;
  do {
    result = ftruncate(file->fd, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0 || Failed(false);
}

void PLAT_CloseFile(PLAT_FILE file) {
  if (file == nullptr) return;
  CloseDescriptor(file->fd);
  delete file;
}

const uint8_t* PLAT_MapFile(PLAT_FILE file, uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (file == nullptr) return nullptr;
  struct stat st;
  if (fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > UINT32_MAX) return nullptr;
  const size_t bytes = static_cast<size_t>(st.st_size);
  // Shared, so that the view shows what is written through the file later, as a view of the
  // file itself should.
  void* view = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, file->fd, 0);
  if (view == MAP_FAILED) return nullptr;
  if (length != nullptr) *length = static_cast<uint32_t>(bytes);
  return static_cast<const uint8_t*>(view);
}

void PLAT_UnmapFile(const uint8_t* view, uint32_t length) {
  if (view == nullptr || length == 0) return;
  munmap(const_cast<uint8_t*>(view), length);
}

void PLAT_PrefaultMemory(void* address, uint32_t length) {
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it with EINVAL
#endif
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (address == nullptr || page == 0 || (page & (page - 1)) != 0) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(address);
  const uintptr_t from = (start + page - 1) & ~(page - 1);
  const uintptr_t to = (start + length) & ~(page - 1);
  if (to > from) static_cast<void>(madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE));
#else
  static_cast<void>(address);
  static_cast<void>(length);
#endif
}

bool PLAT_DeleteFile(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  return unlink(name) == 0 || Failed(false);
}

bool PLAT_IsFile(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  struct stat st;
  return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PLAT_IsDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool PLAT_SameFile(const char* a, const char* b) {
  if (a == nullptr || b == nullptr || a[0] == '\0' || b[0] == '\0') return false;
  struct stat first, second;
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool PLAT_MoveFile(const char* oldName, const char* newName) {
  if (oldName == nullptr || oldName[0] == '\0' || newName == nullptr || newName[0] == '\0')
    return false;
  // Replacing an existing entry would silently destroy it.
  if (renameat2(AT_FDCWD, oldName, AT_FDCWD, newName, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot refuse to replace by itself: check first.
  struct stat st;
  if (lstat(newName, &st) == 0 || errno != ENOENT) return false;
  return rename(oldName, newName) == 0;
}

bool PLAT_MakeDirectories(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  std::string prefix(path);
  // Each prefix ending before a separator, then the whole path; "already there" is fine, and
  // whatever else went wrong shows in the final test.
  for (size_t i = 1; i < prefix.size(); ++i) {
    if (prefix[i] != '/' || prefix[i - 1] == '/') continue;
    const std::string part = prefix.substr(0, i);
    mkdir(part.c_str(), 0777);
  }
  mkdir(path, 0777);
  return PLAT_IsDirectory(path);
}

bool PLAT_ListDirectory(const char* path, std::vector<PLAT_DirEntry>* entries) {
  if (path == nullptr || path[0] == '\0' || entries == nullptr) return false;
  DIR* dir = opendir(path);
  if (dir == nullptr) return false;
  const int dirFd = dirfd(dir);
  std::vector<PLAT_DirEntry> found;
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    struct stat st;
    bool isLink = false;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) isLink = S_ISLNK(st.st_mode);
    bool isDirectory = false;
    if (fstatat(dirFd, name, &st, 0) == 0) isDirectory = S_ISDIR(st.st_mode);
    found.push_back(PLAT_DirEntry{name, isDirectory, isLink});
  }
  const bool complete = errno == 0;
  closedir(dir);
  if (!complete) return false;
  std::sort(found.begin(), found.end(),
            [](const PLAT_DirEntry& a, const PLAT_DirEntry& b) { return a.name < b.name; });
  entries->insert(entries->end(), found.begin(), found.end());
  return true;
}

void PLAT_ShowMessage(const char* title, const char* text, PLAT_MessageKind kind) {
  FILE* out = kind == PLAT_ERROR ? stderr : stdout;
  std::fprintf(out, "%s - %s\n%s\n", title != nullptr ? title : "",
               kind == PLAT_ERROR ? "error" : "information", text != nullptr ? text : "");
  std::fflush(out);
}

bool PLAT_PrepareExportedCall() {
  // The dynamic loader has resolved and relocated everything before any code of ours runs.
  return true;
}

namespace {

pthread_once_t threadKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t threadKey;
bool threadKeyMade = false;
// Every caller passes the same routine; it is stored before the first value is.
std::atomic<void (*)(void*)> threadRelease{nullptr};

void ReleaseThreadValue(void* value) {
  void (*release)(void*) = threadRelease.load(std::memory_order_acquire);
  if (value != nullptr && release != nullptr) release(value);
}

void MakeThreadKey() { threadKeyMade = pthread_key_create(&threadKey, ReleaseThreadValue) == 0; }

}  // namespace

void* PLAT_ThreadValue() {
  if (pthread_once(&threadKeyOnce, MakeThreadKey) != 0 || !threadKeyMade) return nullptr;
  return pthread_getspecific(threadKey);
}

bool PLAT_SetThreadValue(void* value, void (*release)(void*)) {
  threadRelease.store(release, std::memory_order_release);
  if (pthread_once(&threadKeyOnce, MakeThreadKey) != 0 || !threadKeyMade) return false;
  return pthread_setspecific(threadKey, value) == 0;
}

int PLAT_LastError() { return lastError; }

void PLAT_ClearLastError() { lastError = 0; }

std::string PLAT_ErrorText(int code) {
  if (code == PLAT_ERROR_BEING_READ) return "the file is open for reading";
  if (code == 0) return "unknown error";
  return std::strerror(code);
}

namespace {

// The named new output file a signal must remove: set while a new file has a name of its own,
// cleared once that name is gone (taken by the target or removed). The handler reads nothing
// else.
const char* volatile pendingOutput = nullptr;

void RemovePendingOutput(int signalNumber) {
  const char* name = pendingOutput;
  if (name != nullptr) unlink(name);
  // The handler was reset to the default as it was entered (SA_RESETHAND) and the signal is
  // not blocked (SA_NODEFER): raising it again ends the process as the signal would have.
  raise(signalNumber);
}

// What one copy moves at most: bounded memory whatever the length of the file.
constexpr size_t kCopyChunk = 1u << 20;

// The folder part of a path, with its last '/', or empty for a name in the current folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A folder as a name the system takes: the current one for an empty folder part.
const char* FolderName(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

void ResetOutput(PLAT_OUTPUT* output) {
  if (pendingOutput == output->temporary.c_str()) pendingOutput = nullptr;
  output->file = nullptr;
  output->stream = nullptr;
  output->temporary.clear();
  output->target.clear();
  output->inFolder = false;
}

PLAT_FILE Handle(int fd) {
  PLAT_FileHandle* file = new (std::nothrow) PLAT_FileHandle;
  if (file == nullptr) {
    errno = ENOMEM;
    Failed(0);
    CloseDescriptor(fd);
    return nullptr;
  }
  file->fd = fd;
  return file;
}

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The output's own name for the new file: set while the file has it, so that a signal removes
// it, and forgotten (not removed) once the name is gone.
void NameTemporary(PLAT_OUTPUT* output, const std::string& name) {
  output->temporary = name;
  pendingOutput = output->temporary.c_str();
}

void ForgetTemporary(PLAT_OUTPUT* output) {
  pendingOutput = nullptr;
  output->temporary.clear();
}

// A name of its own beside the target: hidden, so that a wildcard over the folder does not take
// it for a finished file, and of at most 255 bytes.
std::string HiddenName(const std::string& target) {
  static unsigned serial = 0;
  const std::string folder = FolderOf(target);
  std::string base = target.substr(folder.size());
  if (base.size() > 200) base.resize(200);
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  const unsigned long long mixed =
      (static_cast<unsigned long long>(getpid()) << 32) ^
      static_cast<unsigned long long>(now.tv_nsec) ^ (static_cast<unsigned long long>(++serial) << 20);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "%012llx", mixed & 0xFFFFFFFFFFFFull);
  return folder + "." + base + ".sarvelin-" + suffix;
}

// Errors of an unnamed open that mean the file system (or the kernel) cannot make such files.
bool NoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// A new empty file for reading and writing in `folder`, with the mode open() gives a new file of
// 0666 there (the umask or the folder's default ACL): unnamed where the file system can; else
// under a hidden name made from `target`, which goes to *named. -1 with errno on failure.
int NewFileIn(const std::string& folder, const std::string& target, std::string* named) {
  named->clear();
#ifdef O_TMPFILE
  const int fd = OpenRetrying(FolderName(folder), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0 || !NoUnnamedFiles(errno)) return fd;
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = HiddenName(target);
    const int created = OpenRetrying(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOCTTY, 0666);
    if (created >= 0) {
      *named = name;
      return created;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// A file of the process's own for content on its way elsewhere: in $TMPDIR, else /tmp, unnamed
// where the file system can, else named for the moment it takes to remove the name again. Only
// this user may read it. -1 with errno on failure.
int ScratchFile() {
  std::vector<std::string> folders;
  const char* variable = std::getenv("TMPDIR");
  if (variable != nullptr && variable[0] != '\0') folders.push_back(variable);
  folders.push_back("/tmp");
  int error = ENOENT;
  for (std::string folder : folders) {
#ifdef O_TMPFILE
    int fd = OpenRetrying(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    error = errno;
#endif
    if (folder.back() != '/') folder += '/';
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = HiddenName(folder + "sarvelin");
      const int created =
          OpenRetrying(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOCTTY, 0600);
      if (created >= 0) {
        unlink(name.c_str());
        return created;
      }
      error = errno;
      if (error != EEXIST) break;
    }
  }
  errno = error;
  return -1;
}

// Writes all of [bytes, bytes + count) to fd; false (errno set) when it takes less.
bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t put = write(fd, bytes, std::min(count, static_cast<size_t>(kMaxTransfer)));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

// Copies the content of `from`, from its start to its end, to `to` at its own position, in
// chunks of bounded size (`from`'s pointer is not used). False, with the reason noted, when a
// read or a write fails: a reader of `to` that went away fails the first write after it (EPIPE).
bool CopyContent(int from, int to) {
  std::vector<uint8_t> chunk;
  try {
    chunk.resize(kCopyChunk);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return Failed(false);
  }
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(from, chunk.data(), chunk.size(), at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failed(false);
    }
    if (got == 0) return true;
    if (!WriteAll(to, chunk.data(), static_cast<size_t>(got))) return Failed(false);
    at += got;
  }
}

// Flushes a folder's entries to the disk, after a name in it changed. Not every file system can;
// the new name stands either way.
void SyncFolder(const std::string& folder) {
  const int fd = OpenRetrying(FolderName(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  static_cast<void>(fsync(fd));
  CloseDescriptor(fd);
}

// Gives the unnamed open file a name; fails with EEXIST when an entry of that name exists.
bool LinkUnnamed(int fd, const std::string& name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, path, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  // Without /proc; this way needs the right to reach files by their handle.
  const int viaProc = errno;
  if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != EEXIST) errno = viaProc;
  return false;
}

// Gives the new file the target's name where no entry has it; fails with EEXIST when one does.
bool NameNewFile(int fd, PLAT_OUTPUT* output) {
  const char* target = output->target.c_str();
  if (output->temporary.empty()) return LinkUnnamed(fd, output->target);
  const char* temporary = output->temporary.c_str();
  if (renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_NOREPLACE) == 0) {
    ForgetTemporary(output);
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot refuse to replace in a rename: a second link refuses, where the
  // file system has links.
  if (link(temporary, target) == 0) return true;  // the temporary name is removed afterwards
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  struct stat st;
  if (lstat(target, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  if (rename(temporary, target) != 0) return false;
  ForgetTemporary(output);
  return true;
}

// The names of a file's extended attributes (an ACL among them), each with its value, sorted
// by name; false when they cannot be read whole.
bool Attributes(int fd, const char* path, std::vector<std::pair<std::string, std::string>>* all) {
  all->clear();
#if defined(__linux__)
  std::vector<char> names;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = fd >= 0 ? flistxattr(fd, nullptr, 0) : listxattr(path, nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == ENOSYS;  // none kept there: none to lose
    if (size == 0) return true;
    names.resize(static_cast<size_t>(size));
    const ssize_t got = fd >= 0 ? flistxattr(fd, names.data(), names.size())
                                : listxattr(path, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) return false;
    names.clear();
  }
  if (names.empty()) return false;
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    std::string value;
    const ssize_t size = fd >= 0 ? fgetxattr(fd, name.c_str(), nullptr, 0)
                                 : getxattr(path, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    const ssize_t got = fd >= 0 ? fgetxattr(fd, name.c_str(), &value[0], value.size())
                                : getxattr(path, name.c_str(), &value[0], value.size());
    if (got != size) return false;
    all->emplace_back(name, value);
  }
  std::sort(all->begin(), all->end());
#else
  static_cast<void>(fd);
  static_cast<void>(path);
#endif
  return true;
}

// Whether a rename of the new file over `old` would change what the user had: its owner or
// group, its other names, its extended attributes (an ACL among them), or a folder that does
// not let this user replace it. Then the content goes into the old file itself.
bool RenameWouldChangeIt(int fd, const PLAT_OUTPUT& output, const struct stat& old) {
  struct stat mine;
  if (fstat(fd, &mine) != 0) return true;
  if (old.st_uid != mine.st_uid || old.st_gid != mine.st_gid || old.st_nlink > 1) return true;
  std::vector<std::pair<std::string, std::string>> had, has;
  if (!Attributes(-1, output.target.c_str(), &had) || !Attributes(fd, nullptr, &has) || had != has)
    return true;
  const std::string folder = FolderOf(output.target);
  struct stat dir;
  if (stat(FolderName(folder), &dir) != 0) return true;
  const uid_t me = geteuid();
  if ((dir.st_mode & S_ISVTX) != 0 && old.st_uid != me && dir.st_uid != me) return true;
  return faccessat(AT_FDCWD, FolderName(folder), W_OK | X_OK, AT_EACCESS) != 0;
}

// Replaces the target by the new file in one rename, the new file flushed to the disk first and
// given the old file's permission bits (`mode`), if there was an old file.
bool ReplaceByRename(int fd, PLAT_OUTPUT* output, const mode_t* mode) {
  if ((mode != nullptr && fchmod(fd, *mode) != 0) || fsync(fd) != 0) return Failed(false);
  if (output->temporary.empty()) {
    // An unnamed file needs a name for the one step that puts it in place.
    bool named = false;
    for (int attempt = 0; attempt < 100 && !named; ++attempt) {
      const std::string name = HiddenName(output->target);
      named = LinkUnnamed(fd, name);
      if (named) {
        NameTemporary(output, name);
      } else if (errno != EEXIST) {
        return Failed(false);
      }
    }
    if (!named) return Failed(false);
  }
  if (rename(output->temporary.c_str(), output->target.c_str()) != 0) return Failed(false);
  ForgetTemporary(output);
  SyncFolder(FolderOf(output->target));
  return true;
}

// Copies the new content into the existing target itself, which keeps everything else it has.
// Room for the content is reserved first, so that a full disk fails before any old byte
// changes; then the old bytes are overwritten, the rest cut off, and all flushed to the disk.
bool CopyInto(int fd, const PLAT_OUTPUT& output) {
  struct stat content;
  if (fstat(fd, &content) != 0) return Failed(false);
  const int target = OpenRetrying(output.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (target < 0) return Failed(false);
  // The rule of every write open: a file open for reading through this layer stays unchanged.
  if (SetWholeFileLock(target, F_WRLCK)) {
    SetWholeFileLock(target, F_UNLCK);
  } else if (errno == EAGAIN || errno == EACCES) {
    CloseDescriptor(target);
    lastError = PLAT_ERROR_BEING_READ;
    return false;
  }
  bool done = true;
  struct stat st;
  if (fstat(target, &st) != 0) {
    done = Failed(false);
  } else if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    done = Failed(false);
  }
#if defined(__linux__)
  if (done && content.st_size > 0) {
    int reserved;
    do {
      reserved = fallocate(target, FALLOC_FL_KEEP_SIZE, 0, content.st_size);
    } while (reserved != 0 && errno == EINTR);
    // A file system that cannot reserve takes the writes as they come.
    if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
      done = Failed(false);
  }
#endif
  if (done) {
    const int status = fcntl(target, F_GETFL);
    if (status >= 0) fcntl(target, F_SETFL, status & ~O_NONBLOCK);
    done = CopyContent(fd, target);
  }
  if (done && ftruncate(target, content.st_size) != 0) done = Failed(false);
  if (done && fsync(target) != 0 && errno != EINVAL) done = Failed(false);
  if (close(target) != 0 && errno != EINTR && done) done = Failed(false);
  return done;
}

// Puts the finished new file in place of the target (see PLAT_CommitOutput).
bool PutInPlace(int fd, PLAT_OUTPUT* output) {
  // At most twice: a target that appears after the first look is then replaced as any other.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat old;
    if (stat(output->target.c_str(), &old) != 0) {
      if (errno != ENOENT) return Failed(false);
      // The target went away, and the new file is not on its file system.
      if (!output->inFolder) return Failed(false);
      struct stat link;
      // A symbolic link that leads nowhere is replaced by the file.
      if (lstat(output->target.c_str(), &link) == 0) return ReplaceByRename(fd, output, nullptr);
      if (fsync(fd) != 0) return Failed(false);
      if (NameNewFile(fd, output)) {
        SyncFolder(FolderOf(output->target));
        return true;
      }
      if (errno != EEXIST) return Failed(false);
      continue;
    }
    if (S_ISDIR(old.st_mode)) {
      errno = EISDIR;
      return Failed(false);
    }
    if (!output->inFolder || (S_ISREG(old.st_mode) && RenameWouldChangeIt(fd, *output, old)))
      return CopyInto(fd, *output);
    // Never set-user-ID, set-group-ID or sticky: only what the new content may carry.
    const mode_t mode = old.st_mode & 0777;
    return ReplaceByRename(fd, output, &mode);
  }
  errno = EEXIST;
  return Failed(false);
}

// A stream as the output: the content goes to a scratch file first, and to the stream once
// complete. Takes the stream's descriptor.
bool StreamOutput(int fd, PLAT_OUTPUT* output) {
  output->stream = Handle(fd);
  if (output->stream == nullptr) return false;
  const int scratch = ScratchFile();
  if (scratch < 0) {
    Failed(0);
    PLAT_CloseFile(output->stream);
    ResetOutput(output);
    return false;
  }
  output->file = Handle(scratch);
  if (output->file == nullptr) {
    PLAT_CloseFile(output->stream);
    ResetOutput(output);
    return false;
  }
  return true;
}

}  // namespace

bool PLAT_CreateOutput(const char* name, PLAT_OUTPUT* output) {
  if (output == nullptr) return false;
  ResetOutput(output);
  if (name == nullptr || name[0] == '\0') {
    errno = ENOENT;
    return Failed(false);
  }

  std::string target = name;
  bool exists = false;
  struct stat st;
  if (stat(name, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return Failed(false);
    }
    if (!S_ISREG(st.st_mode)) {
      // A pipe, a FIFO, a terminal, a device: written once, from the start, when the output is
      // complete. A FIFO waits here for its reader, as any writer of one does.
      const int fd = OpenRetrying(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return Failed(false);
      return StreamOutput(fd, output);
    }
    // An existing file: the same checks as a write open, without emptying it. A file that is
    // open for reading through this layer (the input, under any name) is not to be replaced.
    const int fd = OpenRetrying(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Failed(false);
    if (SetWholeFileLock(fd, F_WRLCK)) {
      SetWholeFileLock(fd, F_UNLCK);
    } else if (errno == EAGAIN || errno == EACCES) {
      CloseDescriptor(fd);
      lastError = PLAT_ERROR_BEING_READ;
      return false;
    }
    CloseDescriptor(fd);
    exists = true;
    // Through a symbolic link the file it points to is the one replaced.
    char* resolved = realpath(name, nullptr);
    if (resolved != nullptr) {
      target = resolved;
      std::free(resolved);
    }
  } else if (errno != ENOENT) {
    return Failed(false);
  }

  // The new file stands in the target's folder, so that it reaches its place by a rename on one
  // file system. A folder that takes no new file still lets an existing file that this user may
  // write be rewritten in place, from a scratch file.
  std::string named;
  bool inFolder = true;
  int fd = NewFileIn(FolderOf(target), target, &named);
  if (fd < 0 && exists && (errno == EACCES || errno == EPERM)) {
    fd = ScratchFile();
    inFolder = false;
  }
  if (fd < 0) return Failed(false);
  output->file = Handle(fd);
  if (output->file == nullptr) {
    if (!named.empty()) unlink(named.c_str());
    ResetOutput(output);
    return false;
  }
  output->target = target;
  output->inFolder = inFolder;
  if (!named.empty()) NameTemporary(output, named);
  return true;
}

bool PLAT_StandardOutput(PLAT_OUTPUT* output) {
  if (output == nullptr) return false;
  ResetOutput(output);
  const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Failed(false);
  return StreamOutput(fd, output);
}

bool PLAT_CommitOutput(PLAT_OUTPUT* output) {
  if (output == nullptr || output->file == nullptr) return false;
  const int fd = output->file->fd;
  delete output->file;
  output->file = nullptr;
  bool done;
  if (output->stream != nullptr) {
    const int stream = output->stream->fd;
    delete output->stream;
    output->stream = nullptr;
    done = CopyContent(fd, stream);
    // A device may report a failed write only now.
    if (close(stream) != 0 && errno != EINTR && done) done = Failed(false);
  } else {
    done = PutInPlace(fd, output);
  }
  CloseDescriptor(fd);
  // A name the new file still has is not the target's: a failure, or a copy into the target.
  if (!output->temporary.empty()) {
    const std::string temporary = output->temporary;
    ForgetTemporary(output);
    unlink(temporary.c_str());
  }
  ResetOutput(output);
  return done;
}

void PLAT_AbandonOutput(PLAT_OUTPUT* output) {
  if (output == nullptr) return;
  if (output->file != nullptr) PLAT_CloseFile(output->file);
  if (output->stream != nullptr) PLAT_CloseFile(output->stream);
  if (!output->temporary.empty()) {
    unlink(output->temporary.c_str());
    pendingOutput = nullptr;
  }
  ResetOutput(output);
}

bool PLAT_RegularFileHead(const char* name, uint8_t* head, uint32_t count, uint32_t* got) {
  if (got != nullptr) *got = 0;
  if (name == nullptr || name[0] == '\0') return false;
  // The kind first: a FIFO's open could wait for a writer, a device's could do anything.
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // No lock: this look must not keep a writer out. O_NONBLOCK keeps an entry that became a FIFO
  // since from making the open wait.
  const int fd = OpenRetrying(name, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    Failed(0);
    return true;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseDescriptor(fd);
    return false;
  }
  uint32_t done = 0;
  while (head != nullptr && done < count) {
    const ssize_t n = read(fd, head + done, std::min(count - done, kMaxTransfer));
    if (n < 0) {
      if (errno == EINTR) continue;
      Failed(0);
      done = 0;
      break;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  CloseDescriptor(fd);
  if (got != nullptr) *got = done;
  return true;
}

PLAT_FILE PLAT_StandardInput() {
  const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Failed<PLAT_FILE>(nullptr);
  return Handle(fd);
}

void PLAT_WriteStandard(int stream, const char* text) {
  FILE* out = stream == 1 ? stdout : stderr;
  std::fputs(text != nullptr ? text : "", out);
  std::fflush(out);
}

void PLAT_PrepareProgram() {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action = {};
  action.sa_handler = RemovePendingOutput;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) {
    // A signal the caller of this program ignores stays ignored.
    struct sigaction previous = {};
    if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    sigaction(signalNumber, &action, nullptr);
  }
}

PLAT_FILE PLAT_ScratchFile() {
  const int fd = ScratchFile();
  if (fd < 0) return Failed<PLAT_FILE>(nullptr);
  return Handle(fd);
}
