#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "file/no_unnamed_files.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

// Runs `show` with standard output and standard error sent to files, and returns what each got.
template <typename F>
void Capture(F show, std::string* out, std::string* err) {
  TempDir dir;
  // Text still waiting in the stdio buffers would otherwise be flushed later into the capture
  // files and count as output of `show`.
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = dup(1), savedErr = dup(2);
  const int toOut = open(dir.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int toErr = open(dir.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The ASSERT macros need a function that returns void, so the results leave through pointers.
  ASSERT_TRUE(savedOut >= 0 && savedErr >= 0 && toOut >= 0 && toErr >= 0);
  dup2(toOut, 1);
  dup2(toErr, 2);
  show();
  // No flush here: the message must have flushed itself.
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(toOut);
  close(toErr);
  close(savedOut);
  close(savedErr);
  const std::vector<uint8_t> o = ReadFileBytes(dir.Path("out")), e = ReadFileBytes(dir.Path("err"));
  out->assign(o.begin(), o.end());
  err->assign(e.begin(), e.end());
}

TEST(PlatformMessage, InformationGoesToStandardOutput) {
  std::string out, err;
  Capture([] { PLAT_ShowMessage("Sarvelin 0.9", "Conversion went fine", PLAT_INFORMATION); }, &out,
          &err);
  EXPECT_EQ(out, "Sarvelin 0.9 - information\nConversion went fine\n");
  EXPECT_EQ(err, "");
}

TEST(PlatformMessage, ErrorGoesToStandardErrorWithTheTextExactly) {
  std::string out, err;
  // The percent signs would be altered if the text were ever used as a format string.
  Capture([] { PLAT_ShowMessage("Sarvelin 0.9", "Could not open :\n\"100% %s.mp3\"", PLAT_ERROR); },
          &out, &err);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "Sarvelin 0.9 - error\nCould not open :\n\"100% %s.mp3\"\n");
  // Null title and null text count as empty, which leaves just the fixed parts " - error\n" and
  // "\n".
  Capture([] { PLAT_ShowMessage(nullptr, nullptr, PLAT_ERROR); }, &out, &err);
  EXPECT_EQ(err, " - error\n\n");
}

// Finds the descriptor this process holds on the file at `path` (same device and inode).
int DescriptorOf(const std::string& path) {
  struct stat wanted;
  if (stat(path.c_str(), &wanted) != 0) return -1;
  for (int fd = 0; fd < 1024; ++fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino) return fd;
  }
  return -1;
}

#if defined(__linux__)
// Prefaulting backs exactly the whole pages inside the range, in a fresh mapping where no page
// was touched, and keeps the bytes of a page already written. A null address or an empty range
// does nothing.
TEST(PlatformMemory, PrefaultBacksTheWholePagesInsideTheRange) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t pages = 16;
  void* map = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  uint8_t* base = static_cast<uint8_t*>(map);
  std::memset(base + 2 * page, 0x5A, page);  // page 2 is backed and holds data
  PLAT_PrefaultMemory(nullptr, 4096);
  PLAT_PrefaultMemory(base + 9 * page, 0);
  // From inside page 1 to inside page 10: pages 2..9 are the whole ones.
  PLAT_PrefaultMemory(base + page + 100, static_cast<uint32_t>(9 * page));
  std::vector<unsigned char> resident(pages);
  ASSERT_EQ(mincore(map, pages * page, resident.data()), 0);
  if ((resident[5] & 1) == 0) {
    munmap(map, pages * page);
    GTEST_SKIP() << "the kernel takes no prefault request";
  }
  for (size_t i = 0; i < pages; ++i) {
    EXPECT_EQ(resident[i] & 1, i >= 2 && i <= 9 ? 1 : 0) << "page " << i;
  }
  for (size_t i = 0; i < page; ++i) ASSERT_EQ(base[2 * page + i], 0x5A) << i;
  for (size_t i = 3 * page; i < 10 * page; ++i) ASSERT_EQ(base[i], 0) << i;
  munmap(map, pages * page);
}
#endif

TEST(PlatformFile, HandlesAreNotInherited) {
  TempDir dir;
  const std::string name = dir.Path("f");
  // Mode 0 comes first because it creates the file that mode 1 needs to find.
  for (int32_t mode = 0; mode < 3; ++mode) {
    PLAT_FILE file = PLAT_OpenFile(name.c_str(), mode);
    ASSERT_NE(file, nullptr);
    const int fd = DescriptorOf(name);
    if (fd < 0) {
      // FAIL returns from the test, so the file has to be closed first.
      PLAT_CloseFile(file);
      FAIL() << "no descriptor found";
    }
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "mode " << mode;
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "mode " << mode;
    PLAT_CloseFile(file);
  }
}

// Waits at most `ms` milliseconds for a byte on `fd`; true when one came.
bool ByteWithin(int fd, int ms) {
  struct pollfd wait = {fd, POLLIN, 0};
  char byte;
  return poll(&wait, 1, ms) == 1 && read(fd, &byte, 1) == 1;
}

// A named pipe opened for reading waits for its writer, then reads all it writes, in whatever
// pieces it comes, to the writer's close.
TEST(PlatformFile, ANamedPipeIsReadFromItsWriterToTheEnd) {
  TempDir dir;
  const std::string name = dir.Path("pipe");
  ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
  std::vector<uint8_t> content(300000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7 + i / 251);
  int progress[2];
  ASSERT_EQ(pipe(progress), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a read that never ends ends the child with SIGALRM
    close(progress[0]);
    PLAT_FILE file = PLAT_OpenFile(name.c_str(), 1);
    if (write(progress[1], "o", 1) != 1) _exit(3);
    std::vector<uint8_t> got(content.size() + 10);
    const uint32_t n = file != nullptr ? PLAT_ReadFile(file, got.data(), static_cast<uint32_t>(got.size())) : 0;
    got.resize(n);
    _exit(file == nullptr ? 1 : got == content ? 0 : 2);
  }
  close(progress[1]);
  // No writer yet: the open waits.
  EXPECT_FALSE(ByteWithin(progress[0], 300)) << "the open did not wait for a writer";
  const int writer = open(name.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  EXPECT_TRUE(ByteWithin(progress[0], 10000)) << "the open did not end when the writer came";
  for (size_t at = 0; at < content.size(); at += 7000) {
    const size_t count = std::min<size_t>(7000, content.size() - at);
    ASSERT_EQ(write(writer, content.data() + at, count), static_cast<ssize_t>(count));
    if (at % 70000 == 0) usleep(10000);
  }
  close(writer);
  close(progress[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the read hung";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no file, 2: other bytes";
}

// A look at a file's head follows symbolic links, and never waits on a named pipe without a
// writer or a link to one.
TEST(PlatformFile, RegularFileHeadNeitherWaitsNorTakesWhatIsNoFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Path("f"), {'R', 'I', 'F', 'F'}));
  ASSERT_EQ(mkfifo(dir.Path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink("f", dir.Path("to-file").c_str()), 0);
  ASSERT_EQ(symlink("pipe", dir.Path("to-pipe").c_str()), 0);
  ASSERT_EQ(symlink("missing", dir.Path("dangling").c_str()), 0);
  const struct {
    const char* name;
    bool regular;
    uint32_t got;
  } cases[] = {{"to-file", true, 4}, {"pipe", false, 0}, {"to-pipe", false, 0}, {"dangling", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(10);
      uint8_t head[8];
      uint32_t got = 99;
      const bool regular = PLAT_RegularFileHead(dir.Path(c.name).c_str(), head, 8, &got);
      _exit(regular == c.regular && got == c.got ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the look waited";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// The names in a folder, hidden ones too, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct stat StatOf(const std::string& path) {
  struct stat st = {};
  stat(path.c_str(), &st);
  return st;
}

// What a command writes to standard output; empty when it fails.
std::string CommandOutput(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::string();
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  return pclose(pipe) == 0 ? out : std::string();
}

bool CommandWorks(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Writes `content` as the output of that name and commits it; "" when that went fine, else
// what failed.
std::string Replace(const std::string& name, const std::string& content) {
  PLAT_OUTPUT output;
  if (!PLAT_CreateOutput(name.c_str(), &output)) return "create: " + PLAT_ErrorText(PLAT_LastError());
  if (PLAT_WriteFile(output.file, content.data(), static_cast<uint32_t>(content.size())) != content.size()) {
    PLAT_AbandonOutput(&output);
    return "write";
  }
  if (!PLAT_CommitOutput(&output)) return "commit: " + PLAT_ErrorText(PLAT_LastError());
  return std::string();
}

std::string Text(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// A rename replaces a plain file by a new one with its permission bits (never set-user-ID,
// set-group-ID or sticky). Where a rename would change the file (its owner, its group, its
// other names, its ACL or other attributes), the content goes into the file itself, which keeps
// all of that.
TEST(PlatformOutput, ReplacingKeepsWhatTheUserHad) {
  const bool root = geteuid() == 0;
  const auto shell = [](const char* command) {
    return [command](const std::string& name) { return CommandWorks("F='" + name + "'; " + command); };
  };
  const struct {
    const char* what;
    std::function<bool(const std::string&)> setup;  // false: refused here
    mode_t mode;                                     // set before the setup
    bool copiedInto;                                 // the old file keeps its identity
    mode_t expected;
    bool needsRoot;
  } cases[] = {
      {"a plain file", nullptr, 0640, false, 0640, false},
      {"set-user-ID", nullptr, 04755, false, 0755, false},
      {"set-group-ID and sticky", nullptr, 03770, false, 0770, false},
      {"a second hard link", shell("ln \"$F\" \"$F.other\""), 0600, true, 0600, false},
      {"another owner", shell("chown 65534:65534 \"$F\""), 0664, true, 0664, true},
      {"another group", shell("chown 0:65534 \"$F\""), 0664, true, 0664, true},
      {"an ACL entry", shell("setfacl -m u:65534:rw \"$F\""), 0640, true, 0660, false},
      {"an attribute of the user",
       [](const std::string& name) {
         return setxattr(name.c_str(), "user.sarvelin", "kept", 4, 0) == 0;
       },
       0644, true, 0644, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) {
      std::printf("skipped %s: not root\n", c.what);
      continue;
    }
    TempDir dir;
    const std::string name = dir.Path("out.wav");
    ASSERT_TRUE(WriteFileBytes(name, std::vector<uint8_t>(100, 'o')));  // longer than the new
    ASSERT_EQ(chmod(name.c_str(), c.mode), 0);
    if (c.setup && !c.setup(name)) {
      std::printf("skipped %s: the file system or the tools refuse it here\n", c.what);
      continue;
    }
    const struct stat before = StatOf(name);
    const std::string acl = CommandOutput("getfacl -cn '" + name + "'");
    const std::vector<std::string> names = NamesIn(dir.path);

    ASSERT_EQ(Replace(name, "new content"), "");
    const struct stat after = StatOf(name);
    EXPECT_EQ(Text(name), "new content");
    EXPECT_EQ(after.st_ino == before.st_ino, c.copiedInto);
    EXPECT_EQ(after.st_mode & 07777, c.expected);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    EXPECT_EQ(CommandOutput("getfacl -cn '" + name + "'"), acl);
    char value[16] = {};
    const ssize_t length = getxattr(name.c_str(), "user.sarvelin", value, sizeof value);
    EXPECT_EQ(std::string(value, length > 0 ? static_cast<size_t>(length) : 0),
              std::string(c.what) == "an attribute of the user" ? "kept" : "");
    EXPECT_EQ(NamesIn(dir.path), names);  // nothing left beside it
    if (after.st_nlink > 1) {
      EXPECT_EQ(Text(name + ".other"), "new content");
    }
  }
}

// A file with no predecessor has the mode that open() gives a new file there: the umask's, or
// the one the folder's default ACL makes.
TEST(PlatformOutput, ANewFileHasTheModeOpenGivesIt) {
  const struct {
    const char* what;
    mode_t umask;
    const char* folderSetup;  // a shell command on the folder "$D"
  } cases[] = {
      {"umask 027", 027, ""},
      {"umask 002", 002, ""},
      {"a default ACL, umask 022", 022, "setfacl -d -m u::rw,g::r,o::-,u:65534:rw \"$D\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string folder = dir.Path("in");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    const bool acl = c.folderSetup[0] != '\0';
    if (acl && !CommandWorks("D='" + folder + "'; " + c.folderSetup)) {
      std::printf("skipped %s: no ACL here\n", c.what);
      continue;
    }
    const mode_t previous = umask(c.umask);
    const std::string made = Replace(folder + "/new.wav", "content");
    // The oracle: what the system's open makes of the same request.
    const int fd = open((folder + "/oracle").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
    umask(previous);
    ASSERT_EQ(made, "");
    ASSERT_GE(fd, 0);
    close(fd);
    const mode_t mode = StatOf(folder + "/new.wav").st_mode & 07777;
    EXPECT_EQ(mode, StatOf(folder + "/oracle").st_mode & 07777);
    if (acl) {
      EXPECT_EQ(mode, 0660u);  // the ACL's mask, not the umask's 0644
      const std::string oracleAcl = CommandOutput("getfacl -cn '" + folder + "/oracle'");
      EXPECT_NE(oracleAcl.find("user:65534:rw-"), std::string::npos) << oracleAcl;
      EXPECT_EQ(CommandOutput("getfacl -cn '" + folder + "/new.wav'"), oracleAcl);
    } else {
      EXPECT_EQ(mode, 0666u & ~c.umask);
    }
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>({"new.wav", "oracle"}));
  }
}

// What a child wrote to the pipe's read end `fd`, to its end; the end is closed.
std::string ReadAllAndClose(int fd) {
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Runs `body` in a child process as a user that is not root (nobody, when the test runs as
// root), and returns what it reported ("" for all fine).
template <typename F>
std::string AsAnotherUser(F body) {
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no child";
  if (child == 0) {
    close(report[0]);
    alarm(20);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(1);
    const std::string message = body();
    if (!message.empty() && write(report[1], message.data(), message.size()) < 0) _exit(2);
    _exit(0);
  }
  close(report[1]);
  std::string message = ReadAllAndClose(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) message += " (the child failed)";
  return message;
}

// A folder that does not let this user put a new file in place still lets an existing file that
// the user may write be rewritten, in place; a new name there fails before anything is written.
TEST(PlatformOutput, AFolderThatTakesNoNewFileKeepsItsFiles) {
  TempDir dir;
  const bool root = geteuid() == 0;
  const std::string locked = dir.Path("locked");
  const std::string sticky = dir.Path("sticky");
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(sticky.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileBytes(locked + "/out.wav", {'o', 'l', 'd'}));
  ASSERT_TRUE(WriteFileBytes(sticky + "/out.wav", {'o', 'l', 'd'}));
  if (root) {
    // The folders stay root's; the one file is the other user's, the other root's but writable.
    ASSERT_EQ(chown((locked + "/out.wav").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod((sticky + "/out.wav").c_str(), 0666), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  } else {
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  }
  const ino_t lockedInode = StatOf(locked + "/out.wav").st_ino;
  const ino_t stickyInode = StatOf(sticky + "/out.wav").st_ino;
  const std::string message = AsAnotherUser([&]() -> std::string {
    std::string failures;
    PLAT_OUTPUT output;
    PLAT_ClearLastError();
    if (PLAT_CreateOutput((locked + "/new.wav").c_str(), &output)) {
      PLAT_AbandonOutput(&output);
      failures += "a new name was taken; ";
    } else if (PLAT_LastError() != EACCES) {
      failures += "a new name failed with " + PLAT_ErrorText(PLAT_LastError()) + "; ";
    }
    const std::string locked_ = Replace(locked + "/out.wav", "new content");
    if (!locked_.empty()) failures += "locked: " + locked_ + "; ";
    if (root) {
      const std::string sticky_ = Replace(sticky + "/out.wav", "new content");
      if (!sticky_.empty()) failures += "sticky: " + sticky_ + "; ";
    }
    return failures;
  });
  if (!root) chmod(locked.c_str(), 0755);
  EXPECT_EQ(message, "");
  EXPECT_EQ(Text(locked + "/out.wav"), "new content");
  EXPECT_EQ(StatOf(locked + "/out.wav").st_ino, lockedInode);
  EXPECT_EQ(NamesIn(locked), std::vector<std::string>({"out.wav"}));
  if (root) {
    EXPECT_EQ(Text(sticky + "/out.wav"), "new content");
    EXPECT_EQ(StatOf(sticky + "/out.wav").st_ino, stickyInode);
    EXPECT_EQ(StatOf(sticky + "/out.wav").st_uid, 0u);
    EXPECT_EQ(NamesIn(sticky), std::vector<std::string>({"out.wav"}));
  }
}

// Sets an environment variable for the life of the object.
struct ScopedVariable {
  ScopedVariable(const char* variable, const std::string& value) : name(variable) {
    const char* old = std::getenv(name);
    had = old != nullptr;
    if (had) previous = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (had) {
      setenv(name, previous.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  const char* name;
  bool had = false;
  std::string previous;
};

// Whether this process holds a file open that stands (or stood) in `folder`.
bool HoldsAFileIn(const std::string& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code unread;
    const std::string target = std::filesystem::read_symlink(it->path(), unread).string();
    if (!unread && target.rfind(folder + "/", 0) == 0) return true;
  }
  return false;
}

// A stream gets the content once it is complete, copied from the start of the output's file
// (which stands in the folder of temporary files, without a name, and leaves nothing there); a
// reader that goes away fails the copy with EPIPE.
TEST(PlatformOutput, AStreamGetsTheWholeFileAtTheCommit) {
  TempDir dir;
  TempDir scratch;
  const std::string fifo = dir.Path("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // More than one chunk of the copy, and an odd length.
  std::string content(3 * 1024 * 1024 + 5, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + i / 4099);
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  const struct {
    const char* what;
    size_t readerTakes;
    bool fine;
  } cases[] = {{"a reader of all of it", content.size() + 1, true}, {"a reader that leaves early", 100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedVariable tmp("TMPDIR", scratch.path);
    std::string got;
    std::thread reader([&] {
      const int fd = open(fifo.c_str(), O_RDONLY);
      if (fd < 0) return;
      std::vector<char> buffer(65536);
      while (got.size() < c.readerTakes) {
        const ssize_t n = read(fd, buffer.data(), std::min(buffer.size(), c.readerTakes - got.size()));
        if (n <= 0) break;
        got.append(buffer.data(), static_cast<size_t>(n));
      }
      close(fd);
    });
    PLAT_OUTPUT output;
    const bool created = PLAT_CreateOutput(fifo.c_str(), &output);  // waits for the reader
    EXPECT_TRUE(created);
    if (created) {
      EXPECT_NE(output.stream, nullptr);
      EXPECT_TRUE(output.temporary.empty());
      ASSERT_EQ(PLAT_WriteFile(output.file, content.data(), static_cast<uint32_t>(content.size())),
                content.size());
      // The file stands in the folder of temporary files, without a name there.
      EXPECT_TRUE(NamesIn(scratch.path).empty());
      EXPECT_TRUE(HoldsAFileIn(scratch.path));
      EXPECT_TRUE(NamesIn(dir.path) == std::vector<std::string>({"out.fifo"}));
      // Nothing reaches the stream before the commit.
      usleep(100000);
      EXPECT_TRUE(got.empty());
      PLAT_ClearLastError();
      EXPECT_EQ(PLAT_CommitOutput(&output), c.fine);
      EXPECT_EQ(PLAT_LastError(), c.fine ? 0 : EPIPE);
    }
    reader.join();
    EXPECT_EQ(got, content.substr(0, c.readerTakes));
    EXPECT_TRUE(NamesIn(scratch.path).empty());
  }
  // Without the folder of temporary files, the system's own one serves.
  ScopedVariable tmp("TMPDIR", dir.Path("missing"));
  EXPECT_EQ(Replace("/dev/null", content), "");
  sigaction(SIGPIPE, &previous, nullptr);
}

// Where the file system can make a file without a name, the new file has none until the commit:
// nothing is seen in the folder meanwhile, whatever becomes of the process.
TEST(PlatformOutput, TheNewFileHasNoNameUntilTheCommit) {
  TempDir dir;
  const int probe = open(dir.path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "no files without a name here: " << std::strerror(errno);
  close(probe);
  ASSERT_TRUE(WriteFileBytes(dir.Path("old.wav"), {'o', 'l', 'd'}));
  for (const char* name : {"old.wav", "new.wav"}) {
    SCOPED_TRACE(name);
    PLAT_OUTPUT output;
    ASSERT_TRUE(PLAT_CreateOutput(dir.Path(name).c_str(), &output));
    ASSERT_EQ(PLAT_WriteFile(output.file, "new", 3), 3u);
    EXPECT_TRUE(output.temporary.empty());
    EXPECT_TRUE(HoldsAFileIn(dir.path));
    EXPECT_EQ(NamesIn(dir.path), std::vector<std::string>({"old.wav"}));
    PLAT_AbandonOutput(&output);
  }
  EXPECT_EQ(Text(dir.Path("old.wav")), "old");
}

// Where no file can be made without a name, the new file has a hidden name beside the target,
// made as open() makes a new file (the umask applies, not the owner-only mode of a temporary
// file), which the commit gives to the target and an abandon removes; a stream's scratch file
// has a name only for a moment.
TEST(PlatformOutput, WithoutUnnamedFilesTheNewFileIsHiddenBesideTheTarget) {
  TempDir dir;
  TempDir scratch;
  ASSERT_TRUE(WriteFileBytes(dir.Path("old.wav"), {'o', 'l', 'd'}));
  ASSERT_EQ(chmod(dir.Path("old.wav").c_str(), 0640), 0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    alarm(20);
    std::string failures;
    if (!RefuseUnnamedFiles()) {
      failures = "skip";
    } else {
      umask(022);
      setenv("TMPDIR", scratch.path.c_str(), 1);
      for (const char* name : {"old.wav", "new.wav", "abandoned.wav"}) {
        PLAT_OUTPUT output;
        if (!PLAT_CreateOutput(dir.Path(name).c_str(), &output)) {
          failures += std::string(name) + ": not created; ";
          continue;
        }
        const std::string hidden = dir.Path(std::string(".") + name + ".sarvelin-");
        if (output.temporary.compare(0, hidden.size(), hidden) != 0)
          failures += std::string(name) + ": named " + output.temporary + "; ";
        if ((StatOf(output.temporary).st_mode & 07777) != 0644)
          failures += std::string(name) + ": not made as open() makes a file; ";
        PLAT_WriteFile(output.file, "new", 3);
        if (std::string(name) == "abandoned.wav") {
          PLAT_AbandonOutput(&output);
        } else if (!PLAT_CommitOutput(&output)) {
          failures += std::string(name) + ": not committed; ";
        }
      }
      PLAT_OUTPUT stream;
      if (!PLAT_CreateOutput("/dev/null", &stream)) failures += "no stream; ";
      if (!NamesIn(scratch.path).empty()) failures += "the scratch file has a name; ";
      PLAT_AbandonOutput(&stream);
    }
    if (!failures.empty() && write(report[1], failures.data(), failures.size()) < 0) _exit(2);
    _exit(0);
  }
  close(report[1]);
  std::string message = ReadAllAndClose(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (message == "skip") GTEST_SKIP() << "no system-call filter here";
  EXPECT_EQ(message, "");
  EXPECT_EQ(NamesIn(dir.path), std::vector<std::string>({"new.wav", "old.wav"}));
  EXPECT_EQ(Text(dir.Path("old.wav")), "new");
  EXPECT_EQ(StatOf(dir.Path("old.wav")).st_mode & 07777, 0640u);
  EXPECT_EQ(StatOf(dir.Path("new.wav")).st_mode & 07777, 0644u);
}

TEST(PlatformFile, ListDirectorySortsAndMarksFoldersAndLinks) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.Path("b"), {1}));
  ASSERT_EQ(mkdir(dir.Path("a").c_str(), 0777), 0);
  // The target is relative to the link's own folder, so "c" leads to the folder "a" and is marked
  // as both folder and link.
  ASSERT_EQ(symlink("a", dir.Path("c").c_str()), 0);
  std::vector<PLAT_DirEntry> entries;
  ASSERT_TRUE(PLAT_ListDirectory(dir.path.c_str(), &entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "a");
  EXPECT_TRUE(entries[0].isDirectory);
  EXPECT_FALSE(entries[0].isLink);
  EXPECT_EQ(entries[1].name, "b");
  EXPECT_FALSE(entries[1].isDirectory);
  EXPECT_EQ(entries[2].name, "c");
  EXPECT_TRUE(entries[2].isDirectory);
  EXPECT_TRUE(entries[2].isLink);
  EXPECT_FALSE(PLAT_ListDirectory(dir.Path("missing").c_str(), &entries));
  EXPECT_FALSE(PLAT_ListDirectory(dir.Path("b").c_str(), &entries));
  // The two failed listings must leave the earlier three entries alone.
  EXPECT_EQ(entries.size(), 3u);
}

}  // namespace
