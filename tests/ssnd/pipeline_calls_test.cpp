// The pipeline's functions called out of order, twice, after a failed preparation or with
// arguments no conversion can use: each returns what its contract says and never touches a
// file it was not given for the conversion at hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file/vyrfile.h"
#include "support/decode_support.h"
#include "ssnd/ssnd.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> Tone() {
  return ReadFileBytes(std::string(SARVELIN_SOURCE_DIR) + "/tests/data/tone.mp2");
}

enum Call { kPrepare, kPrepareText, kPrepareNullInput, kPrepareNullOutput, kPrepareTinyBuffer,
            kPoll, kPollToEnd, kFree };

struct Step {
  Call call;
  int result;
};

// The output's size after the steps, or one of two images: kWhole is the complete WAV image of
// the tone, kRestarted the image of a conversion prepared again after its first pass.
constexpr long kWhole = -1;
constexpr long kRestarted = -2;

struct Case {
  const char* what;
  std::vector<Step> steps;
  long outputBytes;
};

TEST(PipelineCalls, EachCallInEachStateReturnsItsResult) {
  const std::vector<uint8_t> tone = Tone();
  ASSERT_FALSE(tone.empty());
  const DecodedWav reference = DecodeWithPipeline(tone);
  ASSERT_EQ(reference.prepare, 0);
  const std::vector<uint8_t> text = {'n', 'o', ' ', 'm', 'p', 'e', 'g', '\n'};

  const Case cases[] = {
      {"poll and free before any preparation", {{kPoll, -1}, {kFree, 0}, {kPoll, -1}}, 0},
      {"free twice in a row", {{kPrepare, 0}, {kPollToEnd, 0}, {kFree, 0}, {kFree, 0}, {kPoll, -1}},
       kWhole},
      {"after a failed preparation",
       {{kPrepareText, -1}, {kPoll, -1}, {kPoll, -1}, {kFree, 0}, {kFree, 0}}, 0},
      {"a failed preparation is abandoned by a good one",
       {{kPrepareText, -1}, {kPrepare, 0}, {kPollToEnd, 0}, {kFree, 0}}, kWhole},
      {"null input", {{kPrepareNullInput, -1}, {kPoll, -1}, {kFree, 0}}, 0},
      {"null output", {{kPrepareNullOutput, -1}, {kPoll, -1}, {kFree, 0}}, 0},
      {"too small a buffer", {{kPrepareTinyBuffer, -1}, {kPoll, -1}, {kFree, 0}}, 0},
      // Refused arguments leave the conversion at hand running as it was.
      {"refusals in the middle of a conversion",
       {{kPrepare, 0}, {kPoll, 0}, {kPrepareNullInput, -1}, {kPrepareNullOutput, -1},
        {kPrepareTinyBuffer, -1}, {kPollToEnd, 0}, {kFree, 0}},
       kWhole},
      {"the owner prepares again", {{kPrepare, 0}, {kPoll, 0}, {kPrepare, 0}, {kPollToEnd, 0}, {kFree, 0}},
       kRestarted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> toneCopy(tone), textCopy(text);
    VyrMemoryFile* in = new VyrMemoryFile(toneCopy.data(), static_cast<uint32_t>(toneCopy.size()), 1);
    VyrMemoryFile* bad = new VyrMemoryFile(textCopy.data(), static_cast<uint32_t>(textCopy.size()), 1);
    VyrMemoryFile* out = new VyrMemoryFile(nullptr, 0, 0);
    for (const Step& step : c.steps) {
      int got = 0;
      switch (step.call) {
        case kPrepare: got = SSND_PrepareMPG(in, out, 0, 0, 60000); break;
        case kPrepareText: got = SSND_PrepareMPG(bad, out, 0, 0, 60000); break;
        case kPrepareNullInput: got = SSND_PrepareMPG(nullptr, out, 0, 0, 60000); break;
        case kPrepareNullOutput: got = SSND_PrepareMPG(in, nullptr, 0, 0, 60000); break;
        case kPrepareTinyBuffer: got = SSND_PrepareMPG(in, out, 0, 0, SSND_MIN_BUFFER_BYTES - 1); break;
        case kPoll: got = SSND_PollMPG(); break;
        case kPollToEnd:
          for (int passes = 0; passes < 1000 && SSND_PollMPG() == 0; ++passes) {
          }
          got = SSND_PollMPG() == -1 ? 0 : 1;
          break;
        case kFree: got = SSND_FreeMPG(); break;
      }
      EXPECT_EQ(got, step.result) << "step " << (&step - c.steps.data());
    }
    const std::vector<uint8_t> image = out->Data() != nullptr
                                           ? std::vector<uint8_t>(out->Data(), out->Data() + out->Size())
                                           : std::vector<uint8_t>();
    if (c.outputBytes == kWhole) {
      EXPECT_EQ(image, reference.image);
    } else if (c.outputBytes == kRestarted) {
      // The second preparation wrote its header over the first one's and went on from there:
      // the output holds the first pass, then the whole conversion again.
      ASSERT_GT(image.size(), reference.image.size());
      EXPECT_TRUE(std::equal(reference.image.begin() + 44, reference.image.end(),
                             image.end() - static_cast<long>(reference.image.size() - 44)));
    } else {
      EXPECT_EQ(image.size(), static_cast<size_t>(c.outputBytes));
    }
    // Whatever the case left, a conversion after it is whole.
    SSND_FreeMPG();
    EXPECT_EQ(DecodeWithPipeline(tone).image, reference.image);
    in->Release();
    bad->Release();
    out->Release();
  }
}

// The second free of a conversion must not reach its output, which the caller may have
// released by then (the sanitizer build turns such a use into a failure).
TEST(PipelineCalls, FreeAfterFreeLeavesAReleasedOutputAlone) {
  std::vector<uint8_t> tone = Tone();
  VyrMemoryFile* in = new VyrMemoryFile(tone.data(), static_cast<uint32_t>(tone.size()), 1);
  VyrMemoryFile* out = new VyrMemoryFile(nullptr, 0, 0);
  ASSERT_EQ(SSND_PrepareMPG(in, out, 0, 0, 60000), 0);
  while (SSND_PollMPG() == 0) {
  }
  EXPECT_EQ(SSND_FreeMPG(), 0);
  out->Release();
  in->Release();
  EXPECT_EQ(SSND_FreeMPG(), 0);
  EXPECT_EQ(SSND_PollMPG(), -1);
}

// The window functions on a record that was never set up (zeroed), and after it was undone.
TEST(PipelineCalls, WindowFunctionsOnARecordNeverSetUp) {
  TSSND_FORM form{};
  EXPECT_EQ(SSND_RefillForm(&form), -1);
  EXPECT_EQ(SSND_GetSizeForm(&form), 0u);
  EXPECT_EQ(SSND_UninitForm(&form), 0);
  EXPECT_EQ(SSND_UninitForm(&form), 0);
  EXPECT_EQ(SSND_RefillForm(&form), -1);
}

}  // namespace
