// The platform layer on a POSIX system (Linux: open-file-description locks, renameat2).

#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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

int lastError = 0;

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
  // O_NONBLOCK keeps the open itself from waiting (a named pipe without a writer); it is
  // cleared again before any transfer.
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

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
  if (position > static_cast<off_t>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(position);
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
  if (st.st_size <= 0 || st.st_size > static_cast<off_t>(UINT32_MAX)) return nullptr;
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

int PLAT_LastError() { return lastError; }

void PLAT_ClearLastError() { lastError = 0; }

std::string PLAT_ErrorText(int code) {
  if (code == PLAT_ERROR_BEING_READ) return "the file is open for reading";
  if (code == 0) return "unknown error";
  return std::strerror(code);
}

namespace {

// The new output file a signal must remove: set once its name is final, cleared once it is
// renamed or removed. The handler reads nothing else.
const char* volatile pendingOutput = nullptr;

void RemovePendingOutput(int signalNumber) {
  const char* name = pendingOutput;
  if (name != nullptr) unlink(name);
  // The handler was reset to the default as it was entered (SA_RESETHAND) and the signal is
  // not blocked (SA_NODEFER): raising it again ends the process as the signal would have.
  raise(signalNumber);
}

// The folder part of a path, with its last '/', or empty for a name in the current folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

mode_t NewFileMode() {
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

void ResetOutput(PLAT_OUTPUT* output) {
  output->file = nullptr;
  output->temporary.clear();
  output->target.clear();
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

int OpenRetrying(const char* name, int flags) {
  int fd;
  do {
    fd = open(name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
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
  mode_t mode = NewFileMode();
  struct stat st;
  if (stat(name, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return Failed(false);
    }
    if (!S_ISREG(st.st_mode)) {
      // A pipe, a FIFO, a terminal, a device: written as it is, once, from the start. A FIFO
      // waits here for its reader, as any writer of one does.
      const int fd = OpenRetrying(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return Failed(false);
      output->file = Handle(fd);
      return output->file != nullptr;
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
    mode = st.st_mode & 07777;
    // Through a symbolic link the file it points to is the one replaced.
    char* resolved = realpath(name, nullptr);
    if (resolved != nullptr) {
      target = resolved;
      std::free(resolved);
    }
  } else if (errno != ENOENT) {
    return Failed(false);
  }

  // A hidden name beside the target, so that the new file stays on the target's file system
  // and a wildcard over the folder does not take it for a finished file.
  const std::string folder = FolderOf(target);
  std::string base = target.substr(folder.size());
  if (base.size() > 200) base.resize(200);  // room for the rest within a name's 255 bytes
  std::string pattern = folder + "." + base + ".sarvelin-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return Failed(false);
  output->temporary = buffer.data();
  // Without this the new file keeps mkostemp's owner-only rights; not worth failing the run for.
  static_cast<void>(fchmod(fd, mode));
  output->file = Handle(fd);
  if (output->file == nullptr) {
    unlink(output->temporary.c_str());
    ResetOutput(output);
    return false;
  }
  output->target = target;
  pendingOutput = output->temporary.c_str();
  return true;
}

bool PLAT_StandardOutput(PLAT_OUTPUT* output) {
  if (output == nullptr) return false;
  ResetOutput(output);
  const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Failed(false);
  output->file = Handle(fd);
  return output->file != nullptr;
}

bool PLAT_CommitOutput(PLAT_OUTPUT* output) {
  if (output == nullptr || output->file == nullptr) return false;
  const int fd = output->file->fd;
  delete output->file;
  output->file = nullptr;
  bool done = true;
  // Flushed before the rename, so that after a crash the name holds either the old file or the
  // whole new one. A stream has nothing to flush (EINVAL).
  if (!output->temporary.empty() && fsync(fd) != 0 && errno != EINVAL) done = Failed(false);
  // A file system may report a failed write only now.
  if (close(fd) != 0 && errno != EINTR && done) done = Failed(false);
  if (!output->temporary.empty()) {
    if (done && rename(output->temporary.c_str(), output->target.c_str()) != 0)
      done = Failed(false);
    if (!done) unlink(output->temporary.c_str());
    pendingOutput = nullptr;
  }
  ResetOutput(output);
  return done;
}

void PLAT_AbandonOutput(PLAT_OUTPUT* output) {
  if (output == nullptr) return;
  if (output->file != nullptr) PLAT_CloseFile(output->file);
  if (!output->temporary.empty()) {
    unlink(output->temporary.c_str());
    pendingOutput = nullptr;
  }
  ResetOutput(output);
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
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the caller of this program ignores stays ignored.
    struct sigaction previous = {};
    if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    sigaction(signalNumber, &action, nullptr);
  }
}
