#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "file/vyrfile.h"
#include "ssnd/form.h"

namespace {

// Source bytes are never zero, so that a stale byte in the window's zeroed tail shows.
std::vector<uint8_t> Source(size_t count) {
  std::vector<uint8_t> bytes(count);
  // The remainder is 0 to 254, so the added 1 keeps every byte in 1 to 255. The i / 251 term stops
  // the pattern from repeating every 255 bytes: index 0 gives 1 and index 255 gives 2, so data
  // taken from the wrong offset does not pass as right.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(1 + (i * 7 + i / 251) % 255);
  return bytes;
}

// The caller ends the file with Release, and keeps the vector alive until then.
VyrMemoryFile* Wrap(std::vector<uint8_t>& bytes) {
  return new VyrMemoryFile(bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
}

// Both fields move together, so readPtr + available stays at the end of the data. A count above
// what is left is allowed and makes available negative, as when a decoder runs on into the guard.
void Consume(TSSND_FORM* form, int32_t count) {
  form->readPtr += count;
  form->available -= count;
}

// Every byte from the end of the data to the end of the guard is zero.
bool TailIsZero(const TSSND_FORM& form) {
  const uint8_t* from = form.readPtr + form.available;
  const uint8_t* end = form.inBuffer + form.bufferSize + SSND_GUARD_BYTES;
  return std::all_of(from, end, [](uint8_t b) { return b == 0; });
}

bool WindowHolds(const TSSND_FORM& form, const std::vector<uint8_t>& source, size_t from) {
  // The sign is tested first because a negative count cast to size_t would become huge; the size
  // test then keeps std::equal inside the source.
  return form.available >= 0 && from + static_cast<size_t>(form.available) <= source.size() &&
         std::equal(form.readPtr, form.readPtr + form.available, source.begin() + from);
}

// Records what the window asks of the default operations, and passes it on.
struct Spy {
  // The table to forward to. DefaultOps sets it before any operation can be called through the
  // spy.
  static inline TSSND_FORMOPS* base = nullptr;
  static inline std::vector<uint32_t> readCounts;
  static inline int closes = 0;
  static int32_t Open(TSSND_FORM* f, void* s, uint32_t start) { return base->open(f, s, start); }
  static int32_t Read(TSSND_FORM* f, void* b, uint32_t count) {
    // Recorded before the call is passed on, so a read counts whatever it returns.
    readCounts.push_back(count);
    return base->read(f, b, count);
  }
  static int32_t Seek(TSSND_FORM* f, int32_t o, int32_t origin) { return base->seek(f, o, origin); }
  static uint32_t Size(TSSND_FORM* f) { return base->size(f); }
  static int32_t Close(TSSND_FORM* f) {
    ++closes;
    return base->close(f);
  }
  static inline TSSND_FORMOPS table = {Open, Read, Seek, Size, Close};
};

// Installs a table as the default one for one test.
struct DefaultOps {
  // The previous table is saved first, since the spy forwards to it, and the static records are
  // emptied because they outlive a test. Two nested spies would not work: base would then be the
  // spy's own table and each forwarded call would recurse.
  explicit DefaultOps(TSSND_FORMOPS* table) : saved(ssndDefaultFormOps) {
    Spy::base = saved;
    Spy::readCounts.clear();
    Spy::closes = 0;
    ssndDefaultFormOps = table;
  }
  // Runs on an early return from a failed ASSERT too, so a replaced table does not leak into the
  // next test.
  ~DefaultOps() { ssndDefaultFormOps = saved; }
  TSSND_FORMOPS* saved;
};

TEST(InputWindow, WalksA100000ByteSource) {
  DefaultOps spy(&Spy::table);
  std::vector<uint8_t> source = Source(100000);
  VyrMemoryFile* file = Wrap(source);
  TSSND_FORM form;
  ASSERT_EQ(SSND_InitForm(&form, file, 0, 60000), 0);
  // The output limit lies 5000 bytes below the buffer size: 60000 gives 55000.
  EXPECT_EQ(form.outLimit, 55000);
  EXPECT_EQ(form.refillBelow, 2500);
  EXPECT_EQ(form.available, 0);
  EXPECT_TRUE(Spy::readCounts.empty());  // nothing is read before the first refill
  EXPECT_EQ(SSND_GetSizeForm(&form), 100000u);

  ASSERT_EQ(SSND_RefillForm(&form), 0);
  EXPECT_EQ(Spy::readCounts, std::vector<uint32_t>{60000});
  EXPECT_EQ(form.available, 60000);
  EXPECT_EQ(form.readPtr, form.inBuffer);
  EXPECT_TRUE(WindowHolds(form, source, 0));
  EXPECT_TRUE(TailIsZero(form));

  Consume(&form, 57600);
  ASSERT_EQ(SSND_RefillForm(&form), 0);
  // The 2400 unread bytes move to the front, which leaves 60000 - 2400 = 57600 to ask for. The
  // source has only 40000 left, hence 42400 available.
  EXPECT_EQ(Spy::readCounts.back(), 57600u);
  EXPECT_EQ(form.available, 42400);
  EXPECT_EQ(form.readPtr, form.inBuffer);
  EXPECT_TRUE(WindowHolds(form, source, 57600));
  EXPECT_TRUE(TailIsZero(form));

  Consume(&form, 40000);
  ASSERT_EQ(SSND_RefillForm(&form), 0);  // the source is exhausted: no error
  EXPECT_EQ(form.available, 2400);
  EXPECT_TRUE(WindowHolds(form, source, 97600));
  EXPECT_TRUE(TailIsZero(form));  // the 10000 bytes behind the moved ones were cleared
  // The third refill still asked the source; a read that brings nothing is how the end shows.
  EXPECT_EQ(Spy::readCounts.size(), 3u);

  ASSERT_EQ(SSND_UninitForm(&form), 0);
  file->Release();
}

TEST(InputWindow, StartOffsetIsWhereReadingBegins) {
  std::vector<uint8_t> source = Source(5000);
  VyrMemoryFile* file = Wrap(source);
  TSSND_FORM form;
  ASSERT_EQ(SSND_InitForm(&form, file, 1000, 60000), 0);
  // Setting up positions the source at the start offset without reading from it.
  EXPECT_EQ(file->Tell(), 1000u);
  ASSERT_EQ(SSND_RefillForm(&form), 0);
  EXPECT_EQ(form.available, 4000);
  EXPECT_TRUE(WindowHolds(form, source, 1000));
  EXPECT_TRUE(TailIsZero(form));
  // The size is that of the whole source, not of the 4000 bytes behind the start offset.
  EXPECT_EQ(SSND_GetSizeForm(&form), 5000u);
  EXPECT_EQ(form.sourceSize, 5000u);
  SSND_UninitForm(&form);
  file->Release();
}

TEST(InputWindow, RefillsOnlyBelow2500UnreadBytes) {
  struct Case {
    int32_t left;
    // The comparison is strict: 2500 unread bytes do not trigger a read, 2499 do.
    bool reads;
  } cases[] = {{2500, false}, {2600, false}, {2499, true}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    // Built anew for each case, so the read count starts from zero and the first fill accounts for
    // one of the expected reads.
    DefaultOps spy(&Spy::table);
    std::vector<uint8_t> source = Source(100000);
    VyrMemoryFile* file = Wrap(source);
    TSSND_FORM form;
    ASSERT_EQ(SSND_InitForm(&form, file, 0, 10000), 0);
    ASSERT_EQ(SSND_RefillForm(&form), 0);
    Consume(&form, 10000 - c.left);
    // Kept to show that a refill which does not read leaves the unread bytes where they are
    // instead of moving them to the front.
    uint8_t* const before = form.readPtr;
    ASSERT_EQ(SSND_RefillForm(&form), 0);
    EXPECT_EQ(Spy::readCounts.size(), c.reads ? 2u : 1u);
    if (c.reads) {
      EXPECT_EQ(form.readPtr, form.inBuffer);
      // With 2499 bytes left, 7501 are read behind them and the window is full again.
      EXPECT_EQ(form.available, 10000);
      EXPECT_TRUE(WindowHolds(form, source, static_cast<size_t>(10000 - c.left)));
    } else {
      EXPECT_EQ(form.readPtr, before);
      EXPECT_EQ(form.available, c.left);
    }
    SSND_UninitForm(&form);
    file->Release();
  }
}

TEST(InputWindow, NegativeAvailableCountsAsUsedUp) {
  std::vector<uint8_t> source = Source(100000);
  VyrMemoryFile* file = Wrap(source);
  TSSND_FORM form;
  ASSERT_EQ(SSND_InitForm(&form, file, 0, 60000), 0);
  ASSERT_EQ(SSND_RefillForm(&form), 0);
  Consume(&form, 60100);  // the decoder read 100 bytes of the guard
  ASSERT_EQ(form.available, -100);
  ASSERT_EQ(SSND_RefillForm(&form), 0);
  EXPECT_EQ(form.readPtr, form.inBuffer);
  // The overrun is dropped, not carried over: reading goes on at source byte 60000, where the
  // first fill ended, so all 40000 remaining bytes arrive and none are skipped for the 100 read
  // from the guard.
  EXPECT_EQ(form.available, 40000);
  EXPECT_TRUE(WindowHolds(form, source, 60000));
  EXPECT_TRUE(TailIsZero(form));
  SSND_UninitForm(&form);
  file->Release();
}

// A source whose reads go well a number of times and then fail; a failing read scribbles
// over the buffer before it reports the error.
struct FailingSource {
  // Reads up to this number succeed, each handing out at most 3000 bytes from offset (reads - 1) *
  // 3000. The bytes vector must therefore hold 3000 for each good read.
  static inline int goodReads = 0;
  static inline int32_t failure = -1;
  static inline int reads = 0;
  static inline std::vector<uint8_t> bytes;
  static int32_t Open(TSSND_FORM* f, void* s, uint32_t) {
    f->source = s;
    return 0;
  }
  static int32_t Read(TSSND_FORM*, void* buffer, uint32_t count) {
    ++reads;
    if (reads > goodReads) {
      // Stays within the count asked for, so the damage lies inside the space offered to the read.
      std::memset(buffer, 0xEE, std::min<uint32_t>(count, 3000));
      return failure;
    }
    const uint32_t n = std::min<uint32_t>(count, 3000);
    std::memcpy(buffer, bytes.data() + (reads - 1) * 3000, n);
    return static_cast<int32_t>(n);
  }
  static int32_t Seek(TSSND_FORM*, int32_t, int32_t) { return 0; }
  static uint32_t Size(TSSND_FORM*) { return 6000; }
  static int32_t Close(TSSND_FORM*) { return 0; }
  static inline TSSND_FORMOPS table = {Open, Read, Seek, Size, Close};
};

TEST(InputWindow, SourceErrorSwitchesRefillsOffForGood) {
  // Two different negative results, to show that the refill reports -1 for either and does not
  // pass the source's own code on.
  for (int32_t failure : {-1, -7}) {
    SCOPED_TRACE(failure);
    DefaultOps custom(&FailingSource::table);
    FailingSource::goodReads = 1;
    FailingSource::failure = failure;
    FailingSource::reads = 0;
    FailingSource::bytes = Source(6000);
    TSSND_FORM form;
    ASSERT_EQ(SSND_InitForm(&form, nullptr, 0, 60000), 0);
    ASSERT_EQ(SSND_RefillForm(&form), 0);
    // One short read is enough for a refill: it takes the 3000 bytes and does not ask again for
    // the rest of the 60000.
    EXPECT_EQ(form.available, 3000);

    Consume(&form, 1000);
    EXPECT_EQ(SSND_RefillForm(&form), -1);
    // A threshold of 0 is what switches refills off: even with nothing left, 0 is not below 0, so
    // the next call returns 0 without reading.
    EXPECT_EQ(form.refillBelow, 0);
    EXPECT_EQ(form.readPtr, form.inBuffer);
    EXPECT_EQ(form.available, 2000);
    EXPECT_TRUE(WindowHolds(form, FailingSource::bytes, 1000));  // what was moved stays
    EXPECT_TRUE(TailIsZero(form));  // what the failing read wrote is gone

    // Never asked again, however little is left.
    Consume(&form, 2000);
    EXPECT_EQ(SSND_RefillForm(&form), 0);
    EXPECT_EQ(FailingSource::reads, 2);
    EXPECT_EQ(SSND_UninitForm(&form), 0);
  }
}

// A read that claims more than it was asked for cannot push the window past its buffer.
int32_t OverclaimingRead(TSSND_FORM*, void* buffer, uint32_t count) {
  std::memset(buffer, 0x55, count + 100);  // into the guard, which is there for that much
  return static_cast<int32_t>(count + 100);
}

TEST(InputWindow, ReadClaimingMoreThanAskedIsCutToTheBuffer) {
  // A copy, so that the shared table keeps its own read. It is declared before the DefaultOps that
  // points to it and so outlives it.
  TSSND_FORMOPS table = FailingSource::table;
  table.read = OverclaimingRead;
  DefaultOps custom(&table);
  TSSND_FORM form;
  ASSERT_EQ(SSND_InitForm(&form, nullptr, 0, 5000), 0);
  ASSERT_EQ(SSND_RefillForm(&form), 0);
  // The read claimed 5100 bytes; the 100 beyond the buffer are not counted, and their 0x55 values
  // must be gone from the guard.
  EXPECT_EQ(form.available, 5000);
  EXPECT_TRUE(TailIsZero(form));
  SSND_UninitForm(&form);
}

TEST(InputWindow, NoStaleBytesBehindTheDataAfterAnyRefill) {
  std::vector<uint8_t> source = Source(70000);
  VyrMemoryFile* file = Wrap(source);
  TSSND_FORM form;
  ASSERT_EQ(SSND_InitForm(&form, file, 0, 60000), 0);
  EXPECT_TRUE(std::all_of(form.inBuffer, form.inBuffer + 60000 + SSND_GUARD_BYTES,
                          [](uint8_t b) { return b == 0; }));
  ASSERT_EQ(SSND_RefillForm(&form), 0);  // a full fill: every byte of the window is data
  ASSERT_EQ(form.available, 60000);
  EXPECT_TRUE(TailIsZero(form));

  Consume(&form, 58000);
  ASSERT_EQ(SSND_RefillForm(&form), 0);  // 2000 moved, 10000 read: a short refill
  // Everything from 12000 on still held non-zero bytes of the first fill, so the tail check below
  // passes only if the refill cleared them.
  EXPECT_EQ(form.available, 12000);
  EXPECT_TRUE(WindowHolds(form, source, 58000));
  EXPECT_TRUE(TailIsZero(form));
  SSND_UninitForm(&form);
  file->Release();
}

TEST(InputWindow, ShortSourceLeavesZerosUpToTheEndOfTheGuard) {
  std::vector<uint8_t> source = Source(5000);
  VyrMemoryFile* file = Wrap(source);
  TSSND_FORM form;
  ASSERT_EQ(SSND_InitForm(&form, file, 0, 60000), 0);
  ASSERT_EQ(SSND_RefillForm(&form), 0);
  EXPECT_EQ(form.available, 5000);
  EXPECT_TRUE(TailIsZero(form));
  SSND_UninitForm(&form);
  file->Release();
}

TEST(InputWindow, ImpossibleBufferSizeLeavesTheFormSafe) {
  std::vector<uint8_t> source = Source(100);
  VyrMemoryFile* file = Wrap(source);
  // Both sizes overflow 32 bits once the guard is added. The second is the smallest that does:
  // size plus guard is exactly 2^32, which wraps to 0.
  for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFFFu - SSND_GUARD_BYTES + 1}) {
    SCOPED_TRACE(size);
    TSSND_FORM form;
    std::memset(&form, 0xCD, sizeof form);  // whatever the caller's record held before
    EXPECT_EQ(SSND_InitForm(&form, file, 0, size), -1);
    EXPECT_EQ(form.inBuffer, nullptr);
    EXPECT_EQ(form.outBuffer, nullptr);
    EXPECT_EQ(form.ops, nullptr);
    EXPECT_EQ(SSND_RefillForm(&form), -1);
    EXPECT_EQ(SSND_GetSizeForm(&form), 0u);
    EXPECT_EQ(SSND_UninitForm(&form), 0);
    // Undoing twice, even after a failed setup, returns 0 both times.
    EXPECT_EQ(SSND_UninitForm(&form), 0);
  }
  file->Release();
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. That query sits in a
// nested #if because a preprocessor that lacks it could not parse the call.
#define SARVELIN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SARVELIN_UNDER_ASAN 1
#endif
#endif

// Real allocation failures, in a child whose address space is limited: first the output buffer
// cannot be had, then only the input buffer.
TEST(InputWindow, FailedAllocationLeavesTheFormSafe) {
#if defined(SARVELIN_UNDER_ASAN)
  GTEST_SKIP() << "the sanitizer's allocator does not run under an address-space limit";
#elif defined(SARVELIN_EMULATED)
  GTEST_SKIP() << "left out under the emulator, which keeps an address-space limit for itself "
                  "and does not pass it on to the system";
#else
  // Each buffer needs 512 MiB. With 256 MiB of headroom the first allocation already fails; with
  // 768 MiB the first fits and leaves about 256, too little for the second.
  const uint32_t bufferSize = 512u << 20;
  for (uint64_t headroom : {uint64_t{256} << 20, uint64_t{768} << 20}) {
    SCOPED_TRACE(headroom);
    // The limit would bind the whole process for good, so it is set in a child. Assertions failing
    // there would not reach the parent, so the child answers by exit code: 0 as expected, 1 wrong
    // behaviour, 2 limit not set up.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      unsigned long pages = 0;
      FILE* statm = std::fopen("/proc/self/statm", "r");
      if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(2);
      std::fclose(statm);
      // The first number in statm is the address space already in use, in pages; the headroom is
      // counted from there.
      const rlim_t limit =
          static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
      const struct rlimit lim = {limit, limit};
      if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
      TSSND_FORM form;
      std::memset(&form, 0xCD, sizeof form);
      const bool failed = SSND_InitForm(&form, nullptr, 0, bufferSize) == -1;
      const bool safe = form.inBuffer == nullptr && form.outBuffer == nullptr &&
                        SSND_RefillForm(&form) == -1 && SSND_UninitForm(&form) == 0;
      _exit(failed && safe ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Fails when a signal ended the child, as a crash on a half-built form would.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
#endif
}

TEST(InputWindow, UninitFreesClosesOnceAndKeepsTheSource) {
  DefaultOps spy(&Spy::table);
  std::vector<uint8_t> source = Source(3000);
  VyrMemoryFile* file = Wrap(source);
  TSSND_FORM form;
  // Set before SSND_InitForm, so the checks at the end cover setup, refill and undoing together.
  form.unused0 = 0x11111111u;
  form.unused1[0] = form.unused1[1] = 0x22222222u;
  form.unused2[0] = form.unused2[1] = form.unused2[2] = 0x33333333u;
  ASSERT_EQ(SSND_InitForm(&form, file, 0, 4000), 0);
  EXPECT_EQ(form.outLimit, -1000);  // a buffer below 5000 bytes
  ASSERT_EQ(SSND_RefillForm(&form), 0);
  ASSERT_EQ(SSND_UninitForm(&form), 0);
  EXPECT_EQ(Spy::closes, 1);
  EXPECT_EQ(form.inBuffer, nullptr);
  EXPECT_EQ(form.outBuffer, nullptr);
  EXPECT_EQ(form.readPtr, nullptr);
  EXPECT_EQ(SSND_RefillForm(&form), -1);
  EXPECT_EQ(SSND_UninitForm(&form), 0);
  // Still one: the second undoing succeeds without closing the source again.
  EXPECT_EQ(Spy::closes, 1);
  // The words the window does not use are left as the caller set them.
  EXPECT_EQ(form.unused0, 0x11111111u);
  EXPECT_EQ(form.unused1[1], 0x22222222u);
  EXPECT_EQ(form.unused2[2], 0x33333333u);
  EXPECT_EQ(file->Size(), 3000u);  // the source belongs to the caller and lives on
  file->Release();
}

TEST(InputWindow, NullFormOrSource) {
  EXPECT_EQ(SSND_InitForm(nullptr, nullptr, 0, 60000), -1);
  EXPECT_EQ(SSND_RefillForm(nullptr), -1);
  EXPECT_EQ(SSND_UninitForm(nullptr), -1);
  EXPECT_EQ(SSND_GetSizeForm(nullptr), 0u);

  TSSND_FORM form;
  // A null source is accepted, unlike a null form: refills succeed and bring nothing, and the size
  // is 0.
  ASSERT_EQ(SSND_InitForm(&form, nullptr, 0, 60000), 0);  // an empty source
  EXPECT_EQ(SSND_RefillForm(&form), 0);
  EXPECT_EQ(form.available, 0);
  EXPECT_EQ(SSND_GetSizeForm(&form), 0u);
  EXPECT_TRUE(TailIsZero(form));
  EXPECT_EQ(SSND_UninitForm(&form), 0);
}

}  // namespace
