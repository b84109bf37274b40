// The one conversion of the process under several threads: each thread converts in a loop and
// either converts completely, exactly as the program does, or is refused with -1; its polls and
// frees while another thread owns the conversion are refused without disturbing it. The window
// functions run on many threads at once, each on its own record.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "file/vyrfile.h"
#include "ssnd/converter.h"
#include "ssnd/ssnd.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> Fixture(const char* name) {
  return ReadFileBytes(std::string(SARVELIN_SOURCE_DIR) + "/tests/data/" + name);
}

// The WAV image the program's own conversion makes of a stream.
std::vector<uint8_t> ProgramImage(std::vector<uint8_t> stream) {
  VyrMemoryFile* in = new VyrMemoryFile(stream.data(), static_cast<uint32_t>(stream.size()), 1);
  VyrMemoryFile* out = new VyrMemoryFile(nullptr, 0, 0);
  std::vector<uint8_t> image;
  if (ConvertFile(in, out)) image.assign(out->Data(), out->Data() + out->Size());
  in->Release();
  out->Release();
  return image;
}

struct Tally {
  std::atomic<int> converted{0};
  std::atomic<int> refused{0};
  std::atomic<int> pollsRefused{0};
  std::atomic<int> freesRefused{0};     // another thread owned the conversion
  std::atomic<int> freesWithNothing{0};  // nobody owned it
  std::atomic<int> wrong{0};
};

// One thread's loop over its own streams; every refused preparation is followed by the calls a
// careless caller would make (poll, free), which must all be refused or find nothing to do.
void ConvertInALoop(const std::vector<std::vector<uint8_t>>& streams,
                    const std::vector<std::vector<uint8_t>>& expected, int rounds, Tally* tally) {
  for (int round = 0; round < rounds; ++round) {
    const size_t which = static_cast<size_t>(round) % streams.size();
    std::vector<uint8_t> copy(streams[which]);
    VyrMemoryFile* in = new VyrMemoryFile(copy.data(), static_cast<uint32_t>(copy.size()), 1);
    VyrMemoryFile* out = new VyrMemoryFile(nullptr, 0, 0);
    if (SSND_PrepareMPG(in, out, 0, 0, 60000) == 0) {
      int passes = 0;
      while (SSND_PollMPG() == 0 && ++passes < 100000) {
      }
      if (SSND_FreeMPG() != 0) ++tally->wrong;
      const std::vector<uint8_t> image(out->Data(), out->Data() + out->Size());
      if (image == expected[which])
        ++tally->converted;
      else
        ++tally->wrong;
    } else {
      ++tally->refused;
      // The conversion belongs to another thread, or has just ended: a poll finds nothing to
      // do either way, and a free is refused or finds nothing to free.
      if (SSND_PollMPG() == -1) ++tally->pollsRefused; else ++tally->wrong;
      const int freed = SSND_FreeMPG();
      if (freed == -1)
        ++tally->freesRefused;
      else if (freed == 0)
        ++tally->freesWithNothing;
      else
        ++tally->wrong;
      // Nothing of the refused attempt may reach its output.
      if (out->Size() != 0) ++tally->wrong;
      std::this_thread::yield();
    }
    in->Release();
    out->Release();
  }
}

TEST(PipelineThreads, EachConversionIsWholeOrRefused) {
  const std::vector<std::vector<uint8_t>> streams = {
      Fixture("tone.mp2"), Fixture("mono_16k.mp3"), Fixture("stereo_22k.mp2")};
  std::vector<std::vector<uint8_t>> expected;
  for (const std::vector<uint8_t>& s : streams) {
    ASSERT_FALSE(s.empty());
    expected.push_back(ProgramImage(s));
    ASSERT_GT(expected.back().size(), 44u);
  }

  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  Tally tally;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread starts at another stream, so that interleaved outputs would not match.
    std::vector<std::vector<uint8_t>> mine, mineExpected;
    for (size_t i = 0; i < streams.size(); ++i) {
      mine.push_back(streams[(i + static_cast<size_t>(t)) % streams.size()]);
      mineExpected.push_back(expected[(i + static_cast<size_t>(t)) % streams.size()]);
    }
    threads.emplace_back([mine, mineExpected, &tally] {
      ConvertInALoop(mine, mineExpected, kRounds, &tally);
    });
  }
  for (std::thread& t : threads) t.join();

  std::printf(
      "%d threads x %d rounds: %d conversions whole, %d preparations refused; after a refusal "
      "%d polls refused, %d frees refused while another thread owned the conversion, %d frees "
      "found nothing to free\n",
      kThreads, kRounds, tally.converted.load(), tally.refused.load(), tally.pollsRefused.load(),
      tally.freesRefused.load(), tally.freesWithNothing.load());
  EXPECT_EQ(tally.wrong.load(), 0);
  EXPECT_EQ(tally.converted + tally.refused, kThreads * kRounds);
  EXPECT_GT(tally.converted.load(), 0);
  // With the pipeline free again, this thread converts as before.
  EXPECT_EQ(ProgramImage(streams[0]), expected[0]);
}

// A thread that owns the conversion keeps it while another thread tries every call; the owner
// then finishes the conversion whole.
TEST(PipelineThreads, AnotherThreadCannotTouchTheConversion) {
  std::vector<uint8_t> tone = Fixture("tone.mp2");
  const std::vector<uint8_t> expected = ProgramImage(tone);
  VyrMemoryFile* in = new VyrMemoryFile(tone.data(), static_cast<uint32_t>(tone.size()), 1);
  VyrMemoryFile* out = new VyrMemoryFile(nullptr, 0, 0);
  std::vector<uint8_t> other(tone);
  VyrMemoryFile* otherIn = new VyrMemoryFile(other.data(), static_cast<uint32_t>(other.size()), 1);
  VyrMemoryFile* otherOut = new VyrMemoryFile(nullptr, 0, 0);

  ASSERT_EQ(SSND_PrepareMPG(in, out, 0, 0, 60000), 0);
  ASSERT_EQ(SSND_PollMPG(), 0);
  int results[4] = {};
  std::thread intruder([&] {
    results[0] = SSND_PrepareMPG(otherIn, otherOut, 0, 0, 60000);
    results[1] = SSND_PollMPG();
    results[2] = SSND_FreeMPG();
    results[3] = SSND_PrepareMPG(nullptr, otherOut, 0, 0, 60000);
  });
  intruder.join();
  for (int r : results) EXPECT_EQ(r, -1);
  EXPECT_EQ(otherOut->Size(), 0u);
  while (SSND_PollMPG() == 0) {
  }
  EXPECT_EQ(SSND_FreeMPG(), 0);
  EXPECT_EQ(std::vector<uint8_t>(out->Data(), out->Data() + out->Size()), expected);

  // Released, the conversion is any thread's to take.
  int taken = -1;
  std::thread next([&] {
    taken = SSND_PrepareMPG(otherIn, otherOut, 0, 0, 60000);
    while (SSND_PollMPG() == 0) {
    }
    SSND_FreeMPG();
  });
  next.join();
  EXPECT_EQ(taken, 0);
  EXPECT_EQ(std::vector<uint8_t>(otherOut->Data(), otherOut->Data() + otherOut->Size()), expected);
  in->Release();
  out->Release();
  otherIn->Release();
  otherOut->Release();
}

// A thread that failed its preparation owns the failed conversion until it frees it.
TEST(PipelineThreads, AFailedPreparationIsOwnedUntilFreed) {
  std::vector<uint8_t> text = {'n', 'o', ' ', 'm', 'p', 'e', 'g'};
  std::vector<uint8_t> tone = Fixture("tone.mp2");
  VyrMemoryFile* bad = new VyrMemoryFile(text.data(), static_cast<uint32_t>(text.size()), 1);
  VyrMemoryFile* in = new VyrMemoryFile(tone.data(), static_cast<uint32_t>(tone.size()), 1);
  VyrMemoryFile* out = new VyrMemoryFile(nullptr, 0, 0);
  ASSERT_EQ(SSND_PrepareMPG(bad, out, 0, 0, 60000), -1);
  int whileOwned = 0, afterFree = -1;
  std::thread other([&] { whileOwned = SSND_PrepareMPG(in, out, 0, 0, 60000); });
  other.join();
  EXPECT_EQ(whileOwned, -1);
  EXPECT_EQ(SSND_FreeMPG(), 0);
  std::thread again([&] {
    afterFree = SSND_PrepareMPG(in, out, 0, 0, 60000);
    SSND_FreeMPG();
  });
  again.join();
  EXPECT_EQ(afterFree, 0);
  bad->Release();
  in->Release();
  out->Release();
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
