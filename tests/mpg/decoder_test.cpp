/*
 * Checks how a decoder is opened for MPEG audio and whether it then decodes conformance streams
 * correctly. The opening tests fill a header by hand, pass it to MPG_Open with a shift, flags and
 * a band limit, and compare the state left behind: table layout, output format, chosen routines,
 * cleared rows. The last test starts from files instead and goes through MPG_ParseHeader, MPG_Open
 * and repeated MPG_Decode calls. There a direct synthesis replaces the output routine, and its PCM
 * is held against a reference.
 */
#include "mpg/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/synthesis_oracle.h"
#include "mpg/state.h"
#include "support/decoder_fixture.h"
#include "support/test_support.h"

namespace {

TMPG_HEADER Header(int32_t layer, int32_t id, int32_t bitrateIndex, int32_t rateIndex,
                   int32_t mode, int32_t modeExtension = 0) {
  TMPG_HEADER h{};
  h.sync = 1;
  h.id = id;
  h.layer = layer;
  h.protection = 1;
  h.bitrateIndex = bitrateIndex;
  h.rateIndex = rateIndex;
  h.mode = mode;
  h.modeExtension = modeExtension;
  return h;
}

// The two-bit layer code counts down as the layer number goes up; the remaining code, 0, is the
// reserved one that RefusedStreams passes.
constexpr int32_t kLayer1 = 3, kLayer2 = 2, kLayer3 = 1;

// MPG_Open takes the frame length from its caller, so 576 is passed whatever bit rate h holds. The
// default band of 24000 Hz is high enough that the shift or the Layer II table decides how many
// subbands are kept.
int Open(TMPG_DECODER& dec, const TMPG_HEADER& h, int32_t shift = 0, int32_t flags = 0,
         int32_t band = 24000) {
  return MPG_Open(&dec, &h, 576, shift, 0, flags, band);
}

using MpgOpen = DecoderTest;

TEST(MpgUsedSubbands, ByRateShiftAndBandLimit) {
  struct Case {
    int32_t rate, band, shift, used;
  };
  // A subband is 1/64 of the sample rate wide. At 22050 Hz that is 344.5 Hz, so the 1000 Hz
  // minimum spans 2.9 subbands and rounds to 3; at 16000 Hz it is 250 Hz and gives 4. The caps
  // seen here are 31, 15 and 8 for shifts 0, 1 and 2.
  const Case cases[] = {
      // 24000 Hz covers 35, 32 and 48 subbands at 44.1, 48 and 32 kHz: the shift caps decide.
      {44100, 24000, 0, 31}, {48000, 24000, 0, 31}, {32000, 24000, 0, 31},
      {44100, 24000, 1, 15}, {32000, 24000, 2, 8},
      // Below 1000 Hz counts as 1000 Hz.
      {44100, 500, 0, 1}, {48000, 500, 0, 1}, {32000, 500, 0, 2},
      {22050, 500, 0, 3}, {24000, 500, 0, 3}, {16000, 500, 0, 4},
      {44100, -5, 0, 1},
      // Rounded to nearest: 10000 Hz is 14.51 subbands at 44.1 kHz, 20 at 32 kHz.
      {44100, 10000, 0, 15}, {32000, 10000, 0, 20}, {32000, 10000, 1, 15},
      // No overflow for the largest band limit.
      {16000, 2147483647, 0, 31},
  };
  for (const Case& c : cases) {
    const TMPG_OPENARGS args = MPG_OpenArgs(c.shift, 0, c.band);
    EXPECT_EQ(MPG_UsedSubbands(c.rate, args), c.used) << c.rate << " Hz, " << c.band << " Hz, shift "
                                                      << c.shift;
  }
}

TEST_F(MpgOpen, Layer2LayoutByTableAndShift) {
  struct Case {
    const char* what;
    TMPG_HEADER h;
    int32_t shift, band;
    int32_t entryCount, usedEntries;
    int32_t groups[4];
  };
  // Entries are subbands times channels, so 30 subbands in stereo give 60. The groups sum to
  // entryCount, not usedEntries: at shift 1 they still add up to 60 while 30 entries are kept.
  // With 3000 Hz at a rate of 32 kHz, subbands are 500 Hz wide, which leaves 6 subbands or 12
  // entries.
  const Case cases[] = {
      {"stereo 44.1 kHz 192 kbit/s: table 1, all 30 kept", Header(kLayer2, 1, 10, 0, 0), 0, 24000,
       60, 60, {6, 16, 24, 14}},
      {"the same at shift 1: 15 of 30", Header(kLayer2, 1, 10, 0, 0), 1, 24000, 60, 30,
       {6, 16, 24, 14}},
      {"single 48 kHz 56 kbit/s: table 0", Header(kLayer2, 1, 3, 1, 3), 0, 24000, 27, 27,
       {3, 8, 12, 4}},
      {"single 44.1 kHz 32 kbit/s: table 2", Header(kLayer2, 1, 1, 0, 3), 0, 24000, 8, 8,
       {2, 0, 6, 0}},
      {"stereo 32 kHz 56 kbit/s: table 3, band 3000 Hz", Header(kLayer2, 1, 4, 2, 1), 0, 3000, 24,
       12, {4, 0, 20, 0}},
      {"low frequencies, any rate: table 4", Header(kLayer2, 0, 14, 1, 2), 2, 24000, 60, 16,
       {8, 0, 14, 38}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Open(dec, c.h, c.shift, 0, c.band), 1) << c.what;
    const TMPG_LAYOUT& l = dec.mpg.layer2;
    EXPECT_EQ(l.entryCount, c.entryCount) << c.what;
    EXPECT_EQ(l.usedEntries, c.usedEntries) << c.what;
    for (int g = 0; g < 4; ++g) EXPECT_EQ(l.groupEntries[g], c.groups[g]) << c.what << " group " << g;
    EXPECT_EQ(dec.mpg.decodeFrame, &MPG_DecodeLayer2Frame);
  }
}

TEST_F(MpgOpen, TableSelectionRefusals) {
  struct Case {
    int32_t mode, rate, bitrate;
    int expected;
  };
  // The refused indices do not form one range: with two channels 5 is refused although 4 is
  // accepted. A single channel (mode 3) takes 10 but refuses 11 and 14.
  const Case cases[] = {
      {0, 0, 1, 0},  {1, 1, 2, 0},  {2, 2, 3, 0},  {0, 0, 5, 0},  {0, 1, 15, 0},
      {3, 0, 11, 0}, {3, 1, 14, 0}, {3, 2, 15, 0},
      {0, 0, 4, 1},  {0, 0, 0, 1},  {3, 0, 1, 1},  {3, 2, 10, 1}, {1, 1, 14, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Open(dec, Header(kLayer2, 1, c.bitrate, c.rate, c.mode)), c.expected)
        << "mode " << c.mode << " rate " << c.rate << " bit rate " << c.bitrate;
  // Free format: table 1 at 44.1 and 32 kHz, table 0 at 48 kHz.
  const int32_t freeCounts[3] = {60, 54, 60};
  for (int32_t rate = 0; rate < 3; ++rate) {
    ASSERT_EQ(Open(dec, Header(kLayer2, 1, 0, rate, 0)), 1);
    EXPECT_EQ(dec.mpg.layer2.entryCount, freeCounts[rate]) << rate;
  }
}

TEST_F(MpgOpen, RefusedStreams) {
  EXPECT_EQ(Open(dec, Header(kLayer2, 1, 10, 3, 0)), 0) << "reserved rate, Layer II";
  EXPECT_EQ(Open(dec, Header(kLayer1, 1, 10, 3, 0)), 0) << "reserved rate, Layer I";
  EXPECT_EQ(Open(dec, Header(0, 1, 10, 0, 0)), 0) << "reserved layer";
  EXPECT_EQ(dec.mpg.decodeFrame, &MPG_DecodeLayer2Frame) << "reserved layer selects Layer II";
  TMPG_HEADER odd = Header(kLayer2, 1, 10, 0, 0);
  // Mode has two bits in a frame and the bit rate index four, so parsing cannot yield 4 or 16.
  // MPG_Open has to refuse them itself when a caller fills the struct.
  odd.mode = 4;
  EXPECT_EQ(Open(dec, odd), 0) << "field out of range";
  odd = Header(kLayer2, 1, 16, 0, 0);
  EXPECT_EQ(Open(dec, odd), 0) << "field out of range";

  EXPECT_EQ(Open(dec, Header(kLayer3, 1, 9, 3, 0)), 0) << "reserved rate, Layer III";
  TMPG_HEADER mpeg25 = Header(kLayer3, 1, 9, 0, 0);
  mpeg25.sync = 2;
  EXPECT_EQ(Open(dec, mpeg25), 0) << "MPEG 2.5 sync with the MPEG-1 id";
}

TEST_F(MpgOpen, FormatsOfTheExamples) {
  struct Case {
    const char* what;
    TMPG_HEADER h;
    int32_t shift, flags;
    TSSND_WAVEFMT format;
    int32_t frameBytes;
    int routine;
  };
  // samplesPerFrame counts both channels: Layer II at shift 2 gives 1152 / 4 * 2 = 576 samples, or
  // 576 bytes at 8 bits. The low two flag bits choose both channels, the mean, the first or the
  // second. In these cases the routine index is 15 for 8-bit output, plus 5 per shift step, plus 0
  // for a single-channel stream or 1 to 4 for that choice: the second channel at shift 1 is 5 + 4
  // = 9.
  const Case cases[] = {
      {"Layer II stereo, both channels", Header(kLayer2, 1, 10, 0, 0), 0, 0,
       {2, 2304, 44100, 16, 576, 0}, 4608, 1},
      {"Layer II stereo, the mean", Header(kLayer2, 1, 10, 0, 0), 0, 1,
       {1, 1152, 44100, 16, 576, 0}, 2304, 2},
      {"Layer I stereo, the mean", Header(kLayer1, 1, 12, 1, 0), 0, 1,
       {1, 384, 48000, 16, 576, 0}, 768, 2},
      {"single channel ignores the choice", Header(kLayer2, 1, 3, 1, 3), 0, 3,
       {1, 1152, 48000, 16, 576, 0}, 2304, 0},
      {"Layer II stereo, shift 2, 8-bit", Header(kLayer2, 1, 10, 0, 0), 2, 8,
       {2, 576, 11025, 8, 576, 0}, 576, 26},
      {"second channel, shift 1, flags bit 2 ignored", Header(kLayer1, 1, 12, 2, 2), 1, 4 + 3,
       {1, 192, 16000, 16, 576, 0}, 384, 9},
      {"shift clamped from 7 to 2, 8-bit first channel", Header(kLayer2, 0, 8, 1, 1), 7, 8 + 2,
       {1, 288, 6000, 8, 576, 0}, 288, 28},
      {"shift clamped from -1 to 0", Header(kLayer1, 0, 8, 0, 3), -1, 0,
       {1, 384, 22050, 16, 576, 0}, 768, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Open(dec, c.h, c.shift, c.flags), 1) << c.what;
    TSSND_WAVEFMT f{};
    mpgCodec.getFormat(&dec, &f);
    EXPECT_EQ(f.channels, c.format.channels) << c.what;
    EXPECT_EQ(f.samplesPerFrame, c.format.samplesPerFrame) << c.what;
    EXPECT_EQ(f.sampleRate, c.format.sampleRate) << c.what;
    EXPECT_EQ(f.bitsPerSample, c.format.bitsPerSample) << c.what;
    EXPECT_EQ(f.frameLength, c.format.frameLength) << c.what;
    EXPECT_EQ(f.reserved, 0) << c.what;
    EXPECT_EQ(dec.mpg.frameBytes, c.frameBytes) << c.what;
    EXPECT_EQ(dec.mpg.outputRoutine, layer12OutputRoutines[c.routine]) << c.what;
  }
}

TEST_F(MpgOpen, SecondOpenReplacesTheFirst) {
  ASSERT_EQ(Open(dec, Header(kLayer1, 1, 12, 1, 0), 0, 0), 1);
  // Layer, channel count, rate, depth, shift and frame length differ from the first open, so a
  // value left over from it shows up. The expected 576 bytes are 1152 samples halved by shift 1,
  // one byte each.
  const TMPG_HEADER second = Header(kLayer2, 1, 3, 2, 3);
  ASSERT_EQ(MPG_Open(&dec, &second, 313, 1, 0, 8, 24000), 1);
  TSSND_WAVEFMT f{};
  MPG_GetFormat(&dec, &f);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.sampleRate, 16000);
  EXPECT_EQ(f.bitsPerSample, 8);
  EXPECT_EQ(f.frameLength, 313);
  EXPECT_EQ(dec.mpg.frameLength, 313);
  EXPECT_EQ(dec.mpg.frameBytes, 576);
  EXPECT_EQ(dec.mpg.decodeFrame, &MPG_DecodeLayer2Frame);
  EXPECT_EQ(dec.mpg.layer2.usedEntries, 15);
}

TEST_F(MpgOpen, ClearsTheSampleRows) {
  ASSERT_EQ(Open(dec, Header(kLayer2, 1, 10, 0, 0)), 1);
  for (float& v : dec.mpg.samples) v = 1.0f;
  ASSERT_EQ(Open(dec, Header(kLayer2, 1, 10, 0, 0)), 1);
  for (float v : dec.mpg.samples) ASSERT_EQ(v, 0.0f);
  for (float& v : dec.mpg.samples) v = 1.0f;
  ASSERT_EQ(Open(dec, Header(kLayer1, 1, 10, 0, 0)), 1);
  for (int i = 0; i < 36 * 64; ++i) ASSERT_EQ(dec.mpg.samples[i], i < 12 * 64 ? 0.0f : 1.0f) << i;
}

// Conformance streams of Layers I and II through the decoder's own entry points: every frame
// is accepted, consumes its length plus its padding slot and produces a frame of PCM. The
// subband samples, run through the standard's synthesis filter computed directly, match the
// reference output (which rounds, like the direct filter) to 1 LSB.
struct Conformance {
  const char* name;
  bool fullBand;  // decode all 32 subbands, not the 31 the band limit keeps
};

// Decodes one stream frame by frame and compares the PCM gathered in directPcm with the reference.
// A failed ASSERT leaves this function but not the calling loop, so the remaining streams are
// still checked.
void DecodeStream(const Conformance& s, const std::vector<long double>& window) {
  const std::vector<uint8_t> file = ReadFileBytes(VectorsDir() + "/" + s.name + ".bit");
  const std::vector<uint8_t> ref = ReadFileBytes(VectorsDir() + "/" + s.name + ".pcm");
  ASSERT_FALSE(file.empty()) << s.name;
  std::vector<uint8_t> input = file;
  input.resize(file.size() + 16384, 0);  // the input window's zeroed guard

  TMPG_HEADER h{};
  const int32_t length = MPG_ParseHeader(input.data(), static_cast<uint32_t>(file.size()), &h);
  ASSERT_GT(length, 0) << s.name;
  // Each stream has a decoder of its own, as each conversion does.
  TMPG_DECODER dec;
  MPG_InitDecoder(&dec);
  ASSERT_EQ(MPG_Open(&dec, &h, length, 0, 0, 0, 24000), 1) << s.name;
  // Has to come after MPG_Open, which sets an output routine of its own and would overwrite this
  // one.
  dec.mpg.outputRoutine = DirectSynthesisRows;
  ResetDirectSynthesis(h.mode == 3 ? 1 : 2, window);
  if (s.fullBand) {
    // Only this test reaches past the band limit: the top subband is then decoded as well.
    TMPG_LAYOUT& layout = h.layer == 3 ? dec.mpg.layer1 : dec.mpg.layer2;
    layout.usedEntries = layout.entryCount;
  }

  std::vector<uint8_t> out(static_cast<size_t>(dec.mpg.frameBytes));
  size_t pos = 0;
  int frames = 0;
  const int32_t slot = h.layer == 3 ? 4 : 1;
  while (pos + static_cast<size_t>(length) <= file.size()) {
    const uint64_t r = MPG_Decode(&dec, input.data() + pos, out.data());
    // Padding can change from frame to frame, so it is taken from this frame's third byte and not
    // from h, which describes the first frame.
    const int32_t padding = (input[pos + 2] >> 1) & 1;
    ASSERT_EQ(MPG_Consumed(r), static_cast<uint32_t>(length + padding * slot))
        << s.name << " frame " << frames;
    ASSERT_EQ(MPG_Produced(r), static_cast<uint32_t>(dec.mpg.frameBytes));
    pos += MPG_Consumed(r);
    ++frames;
  }
  EXPECT_GT(frames, 10) << s.name;
  // The loop ends with fewer than length bytes left. Had pos run past the end, the unsigned
  // difference would wrap to a huge number and fail here.
  EXPECT_LE(file.size() - pos, static_cast<size_t>(length + slot)) << s.name;

  // The references run on past the streams' ends with zeros: compare what was decoded.
  const size_t n = directPcm.size();
  ASSERT_GE(ref.size() / 2, n) << s.name;
  double sum = 0;
  int worst = 0;
  for (size_t i = 0; i < n; ++i) {
    // The reference is 16-bit little-endian; the cast restores the sign, so bytes FF FF become
    // 65535 and then -1.
    const int want = static_cast<int16_t>(ref[2 * i] | (ref[2 * i + 1] << 8));
    const int d = directPcm[i] - want;
    sum += double(d) * d;
    worst = std::max(worst, std::abs(d));
  }
  EXPECT_LE(worst, 1) << s.name;
  // With differences of at most 1, a root mean square below 0.1 lets fewer than one sample in a
  // hundred differ.
  EXPECT_LT(std::sqrt(sum / double(n)), 0.1) << s.name;
}

TEST(MpgConformance, Layer1And2StreamsMatchTheReference) {
  if (VectorsDir().empty()) GTEST_SKIP() << "no conformance streams";
  const std::vector<long double> window = ReadWindowD();
  if (window.empty()) GTEST_SKIP() << "no synthesis window table";
  // l1-fl6 carries much in subband 31, which the band limit drops: it is compared full band.
  const Conformance streams[] = {
      {"l1-fl1", false},  {"l1-fl2", false},  {"l1-fl3", false},  {"l1-fl4", false},
      {"l1-fl5", false},  {"l1-fl6", true},   {"l1-fl7", false},  {"l1-fl8", false},
      {"l2-fl10", false}, {"l2-fl11", false}, {"l2-fl12", false}, {"l2-fl13", false},
      {"l2-fl14", false}, {"l2-fl15", false}, {"l2-fl16", false}, {"l2-test32", false},
  };
  for (const Conformance& s : streams) DecodeStream(s, window);
}

}  // namespace
