// Conversions on many threads at once: every thread that prepares a conversion has its own, so
// each output is byte for byte what the same conversion alone gives; a thread's calls never touch
// another thread's conversion; a thread that ends with its conversion open leaves nothing behind
// and nothing to the threads after it. The window functions run on many threads at once, each on
// its own record.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file/vyrfile.h"
#include "ssnd/ssnd.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> Fixture(const char* name) {
  return ReadFileBytes(std::string(SARVELIN_SOURCE_DIR) + "/tests/data/" + name);
}

// One conversion of a stream into a memory file on the calling thread, with its report.
struct TConversion {
  int prepared = -1;
  int freed = -1;
  int reportResult = -1;
  TSSND_REPORT report{};
  std::vector<uint8_t> image;
};

TConversion Convert(const std::vector<uint8_t>& stream, int flags) {
  std::vector<uint8_t> copy(stream);
  VyrMemoryFile* in = new VyrMemoryFile(copy.data(), static_cast<uint32_t>(copy.size()), 1);
  VyrMemoryFile* out = new VyrMemoryFile(nullptr, 0, 0);
  TConversion c;
  c.prepared = SSND_PrepareMPG(in, out, 0, flags, 60000);
  int passes = 0;
  while (SSND_PollMPG() == 0 && ++passes < 1000000) {
  }
  c.freed = SSND_FreeMPG();
  c.reportResult = SSND_ReportMPG(&c.report);
  c.image.assign(out->Data(), out->Data() + out->Size());
  in->Release();
  out->Release();
  return c;
}

bool SameReport(const TSSND_REPORT& a, const TSSND_REPORT& b) {
  return a.prepared == b.prepared && a.leadingBytes == b.leadingBytes &&
         a.damagedRegions == b.damagedRegions && a.damagedBytes == b.damagedBytes &&
         a.firstDamageAt == b.firstDamageAt && a.framesDecoded == b.framesDecoded &&
         a.otherKindFrames == b.otherKindFrames && a.trailingTagBytes == b.trailingTagBytes &&
         a.outputFellShort == b.outputFellShort;
}

// Lets a group of threads start their work together.
class StartLine {
 public:
  explicit StartLine(int count) : waiting(count) {}
  void Arrive() {
    std::unique_lock<std::mutex> hold(lock);
    if (--waiting == 0) {
      go.notify_all();
      return;
    }
    go.wait(hold, [this] { return waiting == 0; });
  }

 private:
  std::mutex lock;
  std::condition_variable go;
  int waiting;
};

struct TJob {
  const char* fixture;
  int flags;
  std::vector<uint8_t> stream;
  TConversion alone;
};

// Eight kinds of stream (Layer II MPEG-1 and LSF, dual channel; Layer III MPEG-1, LSF VBR,
// MPEG 2.5, free format, behind an ID3v2 tag) under eight flag combinations (rates, widths,
// channel choices, the gapless cuts).
std::vector<TJob> Jobs() {
  std::vector<TJob> jobs = {
      {"joint_44k.mp3", 0, {}, {}},          {"tone.mp2", 0x21, {}, {}},
      {"joint_22k_vbr.mp3", 0x1000, {}, {}}, {"stereo_22k.mp2", 0x100, {}, {}},
      {"mono_8k_notag.mp3", 0x2, {}, {}},    {"dual_32k.mp2", 0x200, {}, {}},
      {"stereo_32k_free640.mp3", 0x312, {}, {}}, {"id3_joint_44k.mp3", 0x1221, {}, {}},
  };
  for (TJob& job : jobs) {
    job.stream = Fixture(job.fixture);
    job.alone = Convert(job.stream, job.flags);
  }
  return jobs;
}

TEST(PipelineThreads, EightThreadsConvertAtOnceEachAsAlone) {
  const std::vector<TJob> jobs = Jobs();
  for (const TJob& job : jobs) {
    ASSERT_FALSE(job.stream.empty()) << job.fixture;
    ASSERT_EQ(job.alone.prepared, 0) << job.fixture;
    ASSERT_GT(job.alone.image.size(), 1000u) << job.fixture;
  }

  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<int> converted{0};
  std::atomic<int> wrong{0};
  StartLine start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.Arrive();
      for (int round = 0; round < kRounds; ++round) {
        // At every moment the threads convert eight different streams with eight different flags.
        const TJob& job = jobs[static_cast<size_t>(t + round) % jobs.size()];
        const TConversion c = Convert(job.stream, job.flags);
        if (c.prepared == 0 && c.freed == 0 && c.reportResult == 0 && c.image == job.alone.image &&
            SameReport(c.report, job.alone.report)) {
          ++converted;
        } else {
          ++wrong;
          std::fprintf(stderr, "thread %d round %d: %s flags 0x%x differs from its conversion alone\n",
                       t, round, job.fixture, job.flags);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(converted.load(), kThreads * kRounds);
}

// While one thread's conversion is open, another thread's calls answer for its own conversion
// only: with none, a poll finds nothing to do and a free nothing to free; its own conversion then
// runs whole beside the first, which also ends whole.
TEST(PipelineThreads, AnotherThreadsCallsLeaveTheConversionAlone) {
  const std::vector<uint8_t> tone = Fixture("tone.mp2");
  const std::vector<uint8_t> joint = Fixture("joint_44k.mp3");
  const TConversion toneAlone = Convert(tone, 0);
  const TConversion jointAlone = Convert(joint, 0x21);
  ASSERT_EQ(toneAlone.prepared, 0);
  ASSERT_EQ(jointAlone.prepared, 0);

  std::vector<uint8_t> copy(tone);
  VyrMemoryFile* in = new VyrMemoryFile(copy.data(), static_cast<uint32_t>(copy.size()), 1);
  VyrMemoryFile* out = new VyrMemoryFile(nullptr, 0, 0);
  ASSERT_EQ(SSND_PrepareMPG(in, out, 0, 0, 60000), 0);
  ASSERT_EQ(SSND_PollMPG(), 0);
  const uint32_t sizeBefore = out->Size();

  int poll = 0, freed = -1, refused = 0;
  TConversion other;
  std::thread neighbour([&] {
    poll = SSND_PollMPG();
    freed = SSND_FreeMPG();
    refused = SSND_PrepareMPG(nullptr, out, 0, 0, 60000);
    other = Convert(joint, 0x21);
  });
  neighbour.join();
  EXPECT_EQ(poll, -1);
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(refused, -1);
  EXPECT_EQ(out->Size(), sizeBefore);
  EXPECT_EQ(other.prepared, 0);
  EXPECT_EQ(other.image, jointAlone.image);

  while (SSND_PollMPG() == 0) {
  }
  EXPECT_EQ(SSND_FreeMPG(), 0);
  EXPECT_EQ(std::vector<uint8_t>(out->Data(), out->Data() + out->Size()), toneAlone.image);
  in->Release();
  out->Release();
}

// A thread that has no conversion, and never had one: the answers of a thread without a
// conversion, whatever other threads do.
TEST(PipelineThreads, AThreadWithoutAConversion) {
  int answers[3] = {};
  std::thread fresh([&] {
    TSSND_REPORT report;
    answers[0] = SSND_PollMPG();
    answers[1] = SSND_FreeMPG();
    answers[2] = SSND_ReportMPG(&report);
  });
  fresh.join();
  EXPECT_EQ(answers[0], -1);
  EXPECT_EQ(answers[1], 0);
  EXPECT_EQ(answers[2], -1);

  // A failed preparation opens a conversion that only its own free ends: the thread's report
  // then says nothing was prepared, and a second free finds nothing.
  const std::vector<uint8_t> text = {'n', 'o', ' ', 'm', 'p', 'e', 'g'};
  int results[4] = {0, -1, -1, -1};
  TSSND_REPORT report{};
  std::thread failing([&] {
    std::vector<uint8_t> copy(text);
    VyrMemoryFile* in = new VyrMemoryFile(copy.data(), static_cast<uint32_t>(copy.size()), 1);
    VyrMemoryFile* out = new VyrMemoryFile(nullptr, 0, 0);
    results[0] = SSND_PrepareMPG(in, out, 0, 0, 60000);
    results[1] = SSND_FreeMPG();
    results[2] = SSND_ReportMPG(&report);
    results[3] = SSND_FreeMPG();
    if (out->Size() != 0) results[3] = 99;
    in->Release();
    out->Release();
  });
  failing.join();
  EXPECT_EQ(results[0], -1);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(results[2], 0);
  EXPECT_EQ(report.prepared, 0u);
  EXPECT_EQ(results[3], 0);
}

// A thread that ends with its conversion open: its conversion goes with it, nothing more is
// written to its files (here they are released before the thread ends, so a late write would be
// a use after free), and the threads after it, which may get its recycled thread id, start with
// nothing of it.
TEST(PipelineThreads, AThreadEndingWithItsConversionOpenLeavesNothing) {
  const std::vector<uint8_t> tone = Fixture("tone.mp2");
  const TConversion toneAlone = Convert(tone, 0);
  ASSERT_EQ(toneAlone.prepared, 0);

  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> kept;
    std::thread leaver([&] {
      std::vector<uint8_t> copy(tone);
      VyrMemoryFile* in = new VyrMemoryFile(copy.data(), static_cast<uint32_t>(copy.size()), 1);
      VyrMemoryFile* out = new VyrMemoryFile(nullptr, 0, 0);
      if (SSND_PrepareMPG(in, out, 0, 0, 60000) == 0 && i % 2 == 1) SSND_PollMPG();
      in->Release();
      out->Release();
    });
    leaver.join();
    // The same, with the files kept: they hold exactly what they held when the thread ended.
    std::vector<uint8_t> copy(tone);
    VyrMemoryFile* in = new VyrMemoryFile(copy.data(), static_cast<uint32_t>(copy.size()), 1);
    VyrMemoryFile* out = new VyrMemoryFile(nullptr, 0, 0);
    std::thread keeper([&] {
      if (SSND_PrepareMPG(in, out, 0, 0, 60000) == 0 && i % 2 == 1) SSND_PollMPG();
      kept.assign(out->Data(), out->Data() + out->Size());
    });
    keeper.join();
    EXPECT_EQ(std::vector<uint8_t>(out->Data(), out->Data() + out->Size()), kept);
    // The provisional header, and after a poll the first block too; never the final header.
    if (i % 2 == 0) {
      EXPECT_EQ(kept.size(), 44u);
    } else {
      EXPECT_GT(kept.size(), 44u);
    }
    ASSERT_GE(kept.size(), 44u);
    EXPECT_EQ(std::vector<uint8_t>(kept.begin() + 4, kept.begin() + 8), std::vector<uint8_t>(4, 0));
    in->Release();
    out->Release();
  }

  // Many threads after them, one after the other, so that thread ids come round again.
  for (int i = 0; i < 16; ++i) {
    int answers[3] = {};
    TConversion c;
    std::thread next([&] {
      TSSND_REPORT report;
      answers[0] = SSND_PollMPG();
      answers[1] = SSND_FreeMPG();
      answers[2] = SSND_ReportMPG(&report);
      c = Convert(tone, 0);
    });
    next.join();
    EXPECT_EQ(answers[0], -1);
    EXPECT_EQ(answers[1], 0);
    EXPECT_EQ(answers[2], -1);
    EXPECT_EQ(c.image, toneAlone.image);
  }
}

// The window functions touch nothing but the caller's record and source: many threads walk
// their own sources through their own windows at once.
TEST(PipelineThreads, WindowsOnDistinctRecordsRunAtOnce) {
  constexpr int kThreads = 8;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      std::vector<uint8_t> source(200000 + 1000 * static_cast<size_t>(t));
      for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(t));
      VyrMemoryFile* file = new VyrMemoryFile(source.data(), static_cast<uint32_t>(source.size()), 1);
      TSSND_FORM form;
      if (SSND_InitForm(&form, file, 0, 6000) != 0) ++mismatches;
      if (SSND_GetSizeForm(&form) != source.size()) ++mismatches;
      size_t at = 0;
      while (SSND_RefillForm(&form) == 0 && form.available > 0) {
        // Take 1000 bytes at a time, checking each against the source.
        const int32_t take = form.available < 1000 ? form.available : 1000;
        for (int32_t i = 0; i < take; ++i)
          if (form.readPtr[i] != source[at + static_cast<size_t>(i)]) ++mismatches;
        form.readPtr += take;
        form.available -= take;
        at += static_cast<size_t>(take);
      }
      if (at != source.size()) ++mismatches;
      SSND_UninitForm(&form);
      file->Release();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
