// Damaged Layer III streams: cut inside frames, side information forced to its extremes, random
// bits in side information and main data, across the output configurations. The conversion
// always ends with a consistent WAV image, every frame whose header is intact yields one frame of
// PCM, and no value the decoder's filterbanks hold is NaN or infinite. Under the sanitizer build
// this also proves that no read or write leaves its buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "mpg/decoder.h"
#include "mpg/decoder_state.h"
#include "mpg/header.h"
#include "mpg/l3_sideinfo.h"
#include "mpg/l3_state.h"
#include "ssnd/ssnd.h"
#include "support/decode_support.h"
#include "support/test_support.h"

namespace {

// Flags of SSND_PrepareMPG: bits 0-1 rate shift (3 counts as 0), bits 4-5 sample width (2 and 3
// ask for 8 bits), bits 8-9 channel choice (1 mean, 2 left, 3 right).
constexpr int kConfigs[] = {0x000, 0x001, 0x002, 0x020, 0x030, 0x100,
                            0x200, 0x300, 0x122, 0x231, 0x313};
constexpr size_t kConfigCount = sizeof kConfigs / sizeof kConfigs[0];

// Short conformance streams (absent ones are passed over): MPEG-1 one channel with block
// switching, MPEG-1 stereo, MPEG-2 one channel, MPEG-2 joint stereo (mid/side and intensity).
// Fixtures of the project (.mp3): MPEG-1 short blocks under mid/side, MPEG 2.5 stereo at
// 11.025 kHz, MPEG 2.5 short blocks at 8 kHz (short bands ending at line 166 of 192).
const char* const kStreamNames[] = {"l3-si_block", "l3-hecommon", "M2L3_compl24", "M2L3_noise",
                                    "attack_joint_44k.mp3", "stereo_11k.mp3", "attack_mono_8k.mp3"};

// A stream's first frames, each Layer III with its length from its own header (or, free format,
// from the distance to the next header).
struct L3Stream {
  std::string name;
  std::vector<uint8_t> bytes;
  std::vector<size_t> frames;   // offset of each frame
  std::vector<size_t> lengths;  // with padding
  bool mpeg1 = false;
};

L3Stream LoadFrames(const char* name, size_t count) {
  L3Stream s;
  s.name = name;
  const bool fixture = s.name.size() > 4 && s.name.compare(s.name.size() - 4, 4, ".mp3") == 0;
  const std::string dir = VectorsDir();
  if (!fixture && dir.empty()) return s;
  const std::string path = fixture ? std::string(SARVELIN_SOURCE_DIR) + "/tests/data/" + s.name
                                   : dir + "/" + s.name + ".bit";
  const std::vector<uint8_t> all = ReadFileBytes(path);
  size_t at = 0;
  while (s.frames.size() < count && at + 4 <= all.size()) {
    TMPG_HEADER h;
    const int32_t length = MPG_ParseHeader(all.data() + at, static_cast<uint32_t>(all.size() - at), &h);
    if (length <= 0 || h.layer != 1) break;
    const size_t bytes = static_cast<size_t>(length + h.padding);
    if (at + bytes > all.size()) break;
    if (s.frames.empty()) s.mpeg1 = h.id == 1;
    s.frames.push_back(at);
    s.lengths.push_back(bytes);
    at += bytes;
  }
  s.bytes.assign(all.begin(), all.begin() + static_cast<long>(at));
  return s;
}

std::vector<L3Stream> LoadStreams(size_t frames) {
  std::vector<L3Stream> streams;
  for (const char* name : kStreamNames) {
    L3Stream s = LoadFrames(name, frames);
    if (!s.frames.empty()) streams.push_back(std::move(s));
  }
  return streams;
}

// ---------------------------------------------------------------------------------------------
// Bits of a stream, most significant first.

uint32_t GetBitsAt(const std::vector<uint8_t>& b, size_t bit, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i, ++bit) v = v << 1 | ((b[bit / 8] >> (7 - bit % 8)) & 1u);
  return v;
}

void SetBitsAt(std::vector<uint8_t>& b, size_t bit, int width, uint32_t value) {
  for (int i = width - 1; i >= 0; --i, ++bit) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
    b[bit / 8] = static_cast<uint8_t>(((value >> i) & 1u) ? b[bit / 8] | mask : b[bit / 8] & ~mask);
  }
}

// Where a frame's side information lies, in bits from the start of the stream. Every granule
// record has a fixed size (59 bits MPEG-1, 63 LSF): both layouts after window_switching_flag
// take 22 bits.
struct SideInfo {
  bool mpeg1;
  int channels;
  size_t mainDataBegin;  // bit of main_data_begin
  int mainDataBeginBits;
  size_t firstGranule;   // bit of the first granule record
  int granuleBits;
  int granules;          // records: granules times channels
  size_t end;            // bit after the side information
};

SideInfo LayoutOf(const std::vector<uint8_t>& b, size_t frame) {
  SideInfo s;
  s.mpeg1 = ((b[frame + 1] >> 3) & 1) != 0;
  s.channels = (b[frame + 3] >> 6) == 3 ? 1 : 2;
  s.mainDataBegin = 8 * frame + 32 + ((b[frame + 1] & 1) == 0 ? 16 : 0);
  s.mainDataBeginBits = s.mpeg1 ? 9 : 8;
  const size_t privateBits = s.mpeg1 ? (s.channels == 1 ? 5 : 3) : (s.channels == 1 ? 1 : 2);
  const size_t scfsiBits = s.mpeg1 ? 4 * static_cast<size_t>(s.channels) : 0;
  s.firstGranule = s.mainDataBegin + static_cast<size_t>(s.mainDataBeginBits) + privateBits + scfsiBits;
  s.granuleBits = s.mpeg1 ? 59 : 63;
  s.granules = (s.mpeg1 ? 2 : 1) * s.channels;
  s.end = s.firstGranule + static_cast<size_t>(s.granules * s.granuleBits);
  return s;
}

enum Field {
  kPart2_3Length, kBigValues, kGlobalGain, kScalefacCompress, kWindowSwitching, kBlockType,
  kMixedBlock, kTable0, kTable1, kTable2, kSubblockGain, kRegion0, kRegion1, kPreflag,
  kScalefacScale, kCount1Table,
  // Frame fields: main_data_begin; a mode extension that makes a two-channel frame joint stereo
  // (one-channel frames are left as they are); every other frame claiming the other channel
  // count (single channel for two, stereo for one), which moves its side information.
  kMainDataBegin, kModeExtension, kOtherChannelCount,
};

struct Place {
  int at;     // bit inside the granule record
  int width;  // 0: the field is not in this record
};

Place PlaceOf(Field f, bool mpeg1, bool windowSwitching) {
  const int x = mpeg1 ? 34 : 39;  // the first bit after window_switching_flag
  const int tail = x + 22;        // preflag (MPEG-1 only), scalefac_scale, count1table_select
  const Place none{0, 0};
  switch (f) {
    case kPart2_3Length: return {0, 12};
    case kBigValues: return {12, 9};
    case kGlobalGain: return {21, 8};
    case kScalefacCompress: return {29, mpeg1 ? 4 : 9};
    case kWindowSwitching: return {x - 1, 1};
    case kBlockType: return windowSwitching ? Place{x, 2} : none;
    case kMixedBlock: return windowSwitching ? Place{x + 2, 1} : none;
    case kTable0: return {windowSwitching ? x + 3 : x, 5};
    case kTable1: return {windowSwitching ? x + 8 : x + 5, 5};
    case kTable2: return windowSwitching ? none : Place{x + 10, 5};
    case kSubblockGain: return windowSwitching ? Place{x + 13, 3} : none;  // window 0; 1 and 2 follow
    case kRegion0: return windowSwitching ? none : Place{x + 15, 4};
    case kRegion1: return windowSwitching ? none : Place{x + 19, 3};
    case kPreflag: return mpeg1 ? Place{tail, 1} : none;
    case kScalefacScale: return {tail + (mpeg1 ? 1 : 0), 1};
    case kCount1Table: return {tail + (mpeg1 ? 2 : 1), 1};
    default: return none;
  }
}

// Values forced into every granule record (and frame) of a stream; a value is cut to its field's
// width, so 511 is the largest main_data_begin and scalefac_compress of either version.
struct Edit {
  std::string what;
  std::vector<std::pair<Field, uint32_t>> values;
};

uint32_t FitToWidth(uint32_t value, int width) { return value & ((1u << width) - 1u); }

void ApplyEdit(const L3Stream& s, const Edit& edit, std::vector<uint8_t>& b) {
  for (size_t f = 0; f < s.frames.size(); ++f) {
    const size_t frame = s.frames[f];
    for (const auto& [field, value] : edit.values) {
      const bool twoChannels = (b[frame + 3] >> 6) != 3;
      if (field == kOtherChannelCount && f % 2 == 1) {
        b[frame + 3] = static_cast<uint8_t>((b[frame + 3] & 0x3F) | (twoChannels ? 0xC0 : 0x00));
      } else if (field == kModeExtension && twoChannels) {
        b[frame + 3] = static_cast<uint8_t>((b[frame + 3] & 0x0F) | 0x40 | (value & 3) << 4);
      }
    }
    const SideInfo info = LayoutOf(b, frame);
    for (const auto& [field, value] : edit.values) {
      if (field == kMainDataBegin)
        SetBitsAt(b, info.mainDataBegin, info.mainDataBeginBits, FitToWidth(value, info.mainDataBeginBits));
    }
    for (int g = 0; g < info.granules; ++g) {
      const size_t record = info.firstGranule + static_cast<size_t>(g * info.granuleBits);
      // The window switching flag first: it decides where the other fields lie.
      const size_t flagBit = record + static_cast<size_t>(PlaceOf(kWindowSwitching, info.mpeg1, false).at);
      for (const auto& [field, value] : edit.values) {
        if (field == kWindowSwitching) SetBitsAt(b, flagBit, 1, value & 1);
      }
      const bool windowSwitching = GetBitsAt(b, flagBit, 1) != 0;
      for (const auto& [field, value] : edit.values) {
        if (field >= kMainDataBegin || field == kWindowSwitching) continue;
        const Place p = PlaceOf(field, info.mpeg1, windowSwitching);
        if (p.width == 0) continue;
        const int repeat = field == kSubblockGain ? 3 : 1;
        for (int k = 0; k < repeat; ++k)
          SetBitsAt(b, record + static_cast<size_t>(p.at + k * p.width), p.width, FitToWidth(value, p.width));
      }
    }
  }
}

// A linear congruential generator: every run damages the same bits.
struct Seeded {
  uint32_t state;
  // Uniform in [0, range), range below 2^24.
  uint32_t Below(uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return static_cast<uint32_t>((static_cast<uint64_t>(state >> 8) * range) >> 24);
  }
};

// ---------------------------------------------------------------------------------------------
// Checks.

int ShiftOf(int flags) { return (flags & 3) == 3 ? 0 : flags & 3; }

// PCM bytes of one frame in the image's format.
uint32_t FrameBytesOf(const DecodedWav& wav, bool mpeg1, int flags) {
  return wav.U16(32) * static_cast<uint32_t>((mpeg1 ? 1152 : 576) >> ShiftOf(flags));
}

bool AllFinite(const float* values, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

// The decoder driven frame by frame on its own, as the pipeline drives it, at the same
// configuration: after every frame the spectra (which hold the overlap), the filterbank output
// and the synthesis memory must be finite. Returns the frames accepted.
size_t DecodeCheckingValues(const std::vector<uint8_t>& stream, int flags) {
  std::vector<uint8_t> bytes(stream);
  bytes.resize(stream.size() + SSND_GUARD_BYTES, 0);
  TMPG_HEADER h;
  const int32_t length = MPG_ParseHeader(bytes.data(), static_cast<uint32_t>(stream.size()), &h);
  const int32_t formatFlags = 4 * ((flags >> 4) & 3) + ((flags >> 8) & 3);
  TMPG_DECODER dec;
  MPG_InitDecoder(&dec);
  if (length == 0 || MPG_Open(&dec, &h, length, ShiftOf(flags), 0, formatFlags, 24000) != 1) return 0;
  std::vector<uint8_t> out(4608);
  size_t at = 0, frames = 0;
  while (at + 4 <= stream.size()) {
    const uint64_t r = MPG_Decode(&dec, bytes.data() + at, out.data());
    if (MPG_Consumed(r) == 0) break;
    EXPECT_EQ(MPG_Produced(r), static_cast<uint32_t>(dec.mpg.frameBytes));
    const bool finite = AllFinite(&dec.l3.l3Spectrum[0][0][0], 2 * 2 * 576) &&
                        AllFinite(dec.syn.hybridOut, 18 * 32) &&
                        AllFinite(&dec.syn.synthRing[0][0], 2 * 512);
    if (!finite) {
      ADD_FAILURE() << "a value that is not finite after frame " << frames;
      break;
    }
    at += MPG_Consumed(r);
    ++frames;
  }
  return frames;
}

// A stream whose frame headers are intact, whatever its side information and main data hold:
// through the pipeline every frame gives one frame of PCM in a consistent image, and the decoder
// on its own accepts every frame and keeps finite values.
void ExpectEveryFrameDecodes(const L3Stream& s, const std::vector<uint8_t>& bytes, int flags) {
  const DecodedWav wav = DecodeWithPipeline(bytes, flags);
  ASSERT_EQ(wav.prepare, 0);
  ExpectConsistentImage(wav, flags);
  EXPECT_EQ(wav.DataSize(), s.frames.size() * FrameBytesOf(wav, s.mpeg1, flags));
  EXPECT_EQ(DecodeCheckingValues(bytes, flags), s.frames.size());
}

// ---------------------------------------------------------------------------------------------

TEST(Layer3Robustness, EveryCutInsideAFrameEndsCleanly) {
  // Cuts in the header, in the side information, around its end and in the main data of each
  // frame. The complete frames before the cut decode exactly as in the whole stream; the cut
  // frame is decoded once from zeros, or not at all. Every other conversion runs in a window of
  // 5001 bytes, so that the cuts in the last frames are reached through refills.
  const std::vector<L3Stream> streams = LoadStreams(24);
  ASSERT_FALSE(streams.empty());
  size_t run = 0;
  for (const L3Stream& s : streams) {
    std::vector<DecodedWav> whole;
    for (int flags : kConfigs) whole.push_back(DecodeWithPipeline(s.bytes, flags));
    for (size_t k = 0; k < s.frames.size(); ++k) {
      if (k >= 8 && k + 8 < s.frames.size()) continue;  // the first frames and the last ones
      const size_t side = (LayoutOf(s.bytes, s.frames[k]).end + 7) / 8 - s.frames[k];
      const size_t len = s.lengths[k];
      const size_t offsets[] = {1, 3, 4, 5, side / 2, side - 1, side, side + 1, len / 2, len - 1};
      for (size_t offset : offsets) {
        const size_t config = run % kConfigCount;
        const int flags = kConfigs[config];
        const int bufferSize = run % 2 ? 5001 : 60000;
        ++run;
        const auto cut = s.bytes.begin() + static_cast<long>(s.frames[k] + offset);
        const std::vector<uint8_t> prefix(s.bytes.begin(), cut);
        SCOPED_TRACE(s.name + " frame " + std::to_string(k) + " cut at " + std::to_string(offset) +
                     " flags " + std::to_string(flags) + " buffer " + std::to_string(bufferSize));
        const DecodedWav wav = DecodeWithPipeline(prefix, flags, bufferSize);
        ExpectConsistentImage(wav, flags);
        if (k == 0) continue;
        ASSERT_EQ(wav.prepare, 0);
        const uint32_t frameBytes = FrameBytesOf(wav, s.mpeg1, flags);
        const size_t complete = 44 + k * frameBytes;
        EXPECT_GE(wav.DataSize(), k * frameBytes);
        EXPECT_LE(wav.DataSize(), (k + 1) * frameBytes);
        const std::vector<uint8_t>& full = whole[config].image;
        ASSERT_GE(wav.image.size(), complete);
        ASSERT_GE(full.size(), complete);
        EXPECT_TRUE(std::equal(full.begin() + 44, full.begin() + static_cast<long>(complete),
                               wav.image.begin() + 44));
      }
    }
  }
}

std::vector<Edit> Extremes() {
  std::vector<Edit> edits = {
      {"part2_3_length 4095", {{kPart2_3Length, 4095}}},
      {"part2_3_length 0", {{kPart2_3Length, 0}}},
      {"big_values 511", {{kBigValues, 511}}},
      {"big_values 511 in parts of 4095 bits", {{kBigValues, 511}, {kPart2_3Length, 4095}}},
      {"main_data_begin at its largest", {{kMainDataBegin, 511}}},
      {"main_data_begin 255", {{kMainDataBegin, 255}}},
      {"scalefac_compress at its largest", {{kScalefacCompress, 511}}},
      {"scalefac_compress 15", {{kScalefacCompress, 15}}},
      {"global_gain 0", {{kGlobalGain, 0}}},
      {"global_gain 255", {{kGlobalGain, 255}}},
      {"region counts 15 and 7", {{kWindowSwitching, 0}, {kRegion0, 15}, {kRegion1, 7}}},
      {"region counts 15 and 7, big_values 511",
       {{kWindowSwitching, 0}, {kRegion0, 15}, {kRegion1, 7}, {kBigValues, 511}}},
      {"preflag and scalefac_scale", {{kPreflag, 1}, {kScalefacScale, 1}}},
      {"count1 table B in parts of 4095 bits", {{kCount1Table, 1}, {kPart2_3Length, 4095}}},
      {"short blocks, subblock gain 7",
       {{kWindowSwitching, 1}, {kBlockType, 2}, {kMixedBlock, 0}, {kSubblockGain, 7}}},
      {"mixed blocks, subblock gain 7, scalefac_compress at its largest",
       {{kWindowSwitching, 1}, {kBlockType, 2}, {kMixedBlock, 1}, {kSubblockGain, 7},
        {kScalefacCompress, 511}}},
      {"intensity and mid/side", {{kModeExtension, 3}}},
      {"the channel count changes from frame to frame", {{kOtherChannelCount, 1}}},
      {"the channel count changes, intensity and mid/side, mixed blocks",
       {{kOtherChannelCount, 1}, {kModeExtension, 3}, {kWindowSwitching, 1}, {kBlockType, 2},
        {kMixedBlock, 1}}},
      {"intensity alone", {{kModeExtension, 1}}},
      {"mid/side, global_gain 0", {{kModeExtension, 2}, {kGlobalGain, 0}}},
      {"intensity, short blocks, scalefac_compress at its largest",
       {{kModeExtension, 1}, {kWindowSwitching, 1}, {kBlockType, 2}, {kMixedBlock, 0},
        {kScalefacCompress, 511}}},
      {"intensity and mid/side, mixed blocks, scalefac_compress at its largest",
       {{kModeExtension, 3}, {kWindowSwitching, 1}, {kBlockType, 2}, {kMixedBlock, 1},
        {kScalefacCompress, 511}}},
      {"everything at its largest, short blocks",
       {{kPart2_3Length, 4095}, {kBigValues, 511}, {kGlobalGain, 255}, {kScalefacCompress, 511},
        {kWindowSwitching, 1}, {kBlockType, 2}, {kMixedBlock, 1}, {kTable0, 31}, {kTable1, 31},
        {kSubblockGain, 7}, {kScalefacScale, 1}, {kCount1Table, 1}, {kMainDataBegin, 511},
        {kModeExtension, 3}}},
      {"everything at its largest, long blocks",
       {{kPart2_3Length, 4095}, {kBigValues, 511}, {kGlobalGain, 255}, {kScalefacCompress, 511},
        {kWindowSwitching, 0}, {kTable0, 31}, {kTable1, 31}, {kTable2, 31}, {kRegion0, 15},
        {kRegion1, 7}, {kPreflag, 1}, {kScalefacScale, 1}, {kCount1Table, 1},
        {kMainDataBegin, 511}, {kModeExtension, 3}}},
  };
  // Every block type with and without the mixed flag (block type 0 with window switching is
  // forbidden, and a mixed flag means something only for block type 2).
  for (uint32_t type = 0; type < 4; ++type) {
    for (uint32_t mixed = 0; mixed < 2; ++mixed) {
      edits.push_back({"block_type " + std::to_string(type) + " mixed " + std::to_string(mixed),
                       {{kWindowSwitching, 1}, {kBlockType, type}, {kMixedBlock, mixed}}});
    }
  }
  return edits;
}

TEST(Layer3Robustness, EditsLandOnTheFieldsTheDecoderReads) {
  // The extremes below are only extremes if they land where the side-information reader looks.
  const std::vector<L3Stream> streams = LoadStreams(2);
  ASSERT_FALSE(streams.empty());
  const Edit shortBlocks{"", {{kWindowSwitching, 1}, {kBlockType, 2}, {kMixedBlock, 1},
                              {kTable0, 17}, {kTable1, 30}, {kSubblockGain, 5}, {kPart2_3Length, 4095},
                              {kBigValues, 300}, {kGlobalGain, 77}, {kScalefacCompress, 511},
                              {kPreflag, 1}, {kScalefacScale, 1}, {kCount1Table, 1},
                              {kMainDataBegin, 511}}};
  const Edit longBlocks{"", {{kWindowSwitching, 0}, {kTable0, 1}, {kTable1, 2}, {kTable2, 31},
                             {kRegion0, 15}, {kRegion1, 6}, {kScalefacScale, 0}, {kCount1Table, 0}}};
  for (const L3Stream& s : streams) {
    for (const Edit* edit : {&shortBlocks, &longBlocks}) {
      std::vector<uint8_t> bytes(s.bytes);
      ApplyEdit(s, *edit, bytes);
      TMPG_HEADER h;
      MPG_ParseHeader(bytes.data(), static_cast<uint32_t>(bytes.size()), &h);
      TMPG_DECODER dec;
      MPG_InitDecoder(&dec);
      ASSERT_EQ(MPG_Open(&dec, &h, 417, 0, 0, 0, 24000), 1);
      SCOPED_TRACE(s.name);
      L3_BitsInit(dec.bits, bytes.data());
      const uint32_t sync = L3_GetBits(dec.bits, 12);
      ASSERT_EQ(sync, h.sync == 2 ? 0xFFEu : 0xFFFu);
      dec.l3.mpeg25Sync = h.sync == 2 ? 1 : 0;
      if (s.mpeg1) {
        L3_ReadSideInfoMpeg1(dec.l3, dec.bits);
      } else {
        L3_ReadSideInfoLsf(dec.l3, dec.bits, 0);
      }
      for (int g = 0; g < (s.mpeg1 ? 2 : 1); ++g) {
        for (int c = 0; c < dec.l3.channelCount; ++c) {
          const TMPG_GRANULE& gr = dec.l3.granuleInfo[g][c];
          for (const auto& [field, value] : edit->values) {
            switch (field) {
              case kPart2_3Length: EXPECT_EQ(gr.part2_3_length, static_cast<int32_t>(value)); break;
              case kBigValues: EXPECT_EQ(gr.big_values, static_cast<int32_t>(value)); break;
              case kGlobalGain:
                EXPECT_EQ(gr.global_gain, static_cast<int32_t>(value) - 2 * dec.l3.msStereo);
                break;
              case kScalefacCompress: EXPECT_EQ(gr.scalefac_compress, s.mpeg1 ? 15 : 511); break;
              case kWindowSwitching: EXPECT_EQ(gr.window_switching_flag, static_cast<int32_t>(value)); break;
              case kBlockType: EXPECT_EQ(gr.block_type, static_cast<int32_t>(value)); break;
              case kMixedBlock: EXPECT_EQ(gr.mixed_block_flag, static_cast<int32_t>(value)); break;
              case kTable0: EXPECT_EQ(gr.table_select[0], static_cast<int32_t>(value)); break;
              case kTable1: EXPECT_EQ(gr.table_select[1], static_cast<int32_t>(value)); break;
              case kTable2: EXPECT_EQ(gr.table_select[2], static_cast<int32_t>(value)); break;
              case kSubblockGain:
                for (int w = 0; w < 3; ++w) EXPECT_EQ(gr.subblock_gain[w], static_cast<int32_t>(value));
                break;
              case kRegion0: EXPECT_EQ(gr.region0_count, static_cast<int32_t>(value)); break;
              case kRegion1: EXPECT_EQ(gr.region1_count, static_cast<int32_t>(value)); break;
              case kPreflag: EXPECT_EQ(gr.preflag, s.mpeg1 ? 1 : 0); break;
              case kScalefacScale: EXPECT_EQ(gr.scalefac_scale, static_cast<int32_t>(value)); break;
              case kCount1Table: EXPECT_EQ(gr.count1table_select, static_cast<int32_t>(value)); break;
              case kMainDataBegin: EXPECT_EQ(dec.l3.main_data_begin, s.mpeg1 ? 511 : 255); break;
              default: break;
            }
          }
        }
      }
    }
  }
}

TEST(Layer3Robustness, SideInformationAtItsExtremes) {
  const std::vector<L3Stream> streams = LoadStreams(10);
  ASSERT_FALSE(streams.empty());
  for (const L3Stream& s : streams) {
    for (const Edit& edit : Extremes()) {
      std::vector<uint8_t> bytes(s.bytes);
      ApplyEdit(s, edit, bytes);
      for (int flags : kConfigs) {
        SCOPED_TRACE(s.name + ": " + edit.what + ", flags " + std::to_string(flags));
        ExpectEveryFrameDecodes(s, bytes, flags);
      }
    }
  }
}

TEST(Layer3Robustness, EveryTableInEveryRegion) {
  // Each of the 32 table numbers in each of the three regions (all three made non-empty), once
  // over the frames' own big_values and once over the largest count, in turn on each stream and
  // configuration.
  const std::vector<L3Stream> streams = LoadStreams(10);
  ASSERT_FALSE(streams.empty());
  const Field tables[3] = {kTable0, kTable1, kTable2};
  size_t run = 0;
  for (int region = 0; region < 3; ++region) {
    for (uint32_t table = 0; table < 32; ++table) {
      for (uint32_t bigValues : {0u, 511u}) {
        Edit edit{"table " + std::to_string(table) + " in region " + std::to_string(region),
                  {{kWindowSwitching, 0}, {kRegion0, 3}, {kRegion1, 3}, {tables[region], table}}};
        if (bigValues != 0) edit.values.push_back({kBigValues, bigValues});
        const L3Stream& s = streams[run % streams.size()];
        const int flags = kConfigs[run % kConfigCount];
        ++run;
        std::vector<uint8_t> bytes(s.bytes);
        ApplyEdit(s, edit, bytes);
        SCOPED_TRACE(s.name + ": " + edit.what + (bigValues ? ", big_values 511" : "") + ", flags " +
                     std::to_string(flags));
        ExpectEveryFrameDecodes(s, bytes, flags);
      }
    }
  }
}

TEST(Layer3Robustness, RandomBitsInSideInformationAndMainData) {
  // Seeded damage behind the frame headers: a few flipped side-information bits, a granule
  // record of random bits, or bytes of random value anywhere in the side information and main
  // data.
  const std::vector<L3Stream> streams = LoadStreams(10);
  ASSERT_FALSE(streams.empty());
  Seeded random{20250611u};
  for (int variant = 0; variant < 300; ++variant) {
    const L3Stream& s = streams[static_cast<size_t>(variant) % streams.size()];
    const int flags = kConfigs[static_cast<size_t>(variant / 4) % kConfigCount];
    std::vector<uint8_t> bytes(s.bytes);
    for (int k = 0; k < 12; ++k) {
      const size_t f = random.Below(static_cast<uint32_t>(s.frames.size()));
      const size_t frame = s.frames[f];
      const SideInfo info = LayoutOf(bytes, frame);
      switch (variant % 3) {
        case 0: {  // flipped bits in the side information
          const uint32_t bits = static_cast<uint32_t>(info.end - info.mainDataBegin);
          const size_t bit = info.mainDataBegin + random.Below(bits);
          SetBitsAt(bytes, bit, 1, GetBitsAt(bytes, bit, 1) ^ 1u);
          break;
        }
        case 1: {  // one granule record of random bits
          const size_t g = random.Below(static_cast<uint32_t>(info.granules));
          const size_t record = info.firstGranule + g * static_cast<size_t>(info.granuleBits);
          for (int i = 0; i < info.granuleBits; i += 16) {
            const int width = std::min(16, info.granuleBits - i);
            SetBitsAt(bytes, record + static_cast<size_t>(i), width, random.Below(1u << width));
          }
          break;
        }
        default: {  // random bytes after the header
          const size_t at = frame + 4 + random.Below(static_cast<uint32_t>(s.lengths[f] - 4));
          bytes[at] = static_cast<uint8_t>(random.Below(256));
          break;
        }
      }
    }
    SCOPED_TRACE(s.name + " variant " + std::to_string(variant) + ", flags " + std::to_string(flags));
    ExpectEveryFrameDecodes(s, bytes, flags);
  }
}

// Every granule record at the reservoir's limits: main data from as far back as main_data_begin
// reaches, four parts of the largest length, the largest big-value region in a table with escapes.
const Edit kFarthestReach{"farthest reach",
                          {{kMainDataBegin, 511}, {kPart2_3Length, 4095}, {kBigValues, 511},
                           {kWindowSwitching, 0}, {kTable0, 24}, {kTable1, 31}, {kTable2, 16}}};

TEST(Layer3Robustness, ReservoirAtItsFullest) {
  // Enough frames that the reservoir is compacted: the 30 of l3-hecommon, and free-format frames
  // of 2880 bytes, whose main data would not fit after what the reservoir holds.
  for (const char* name : {"l3-hecommon", "stereo_32k_free640.mp3"}) {
    const L3Stream s = LoadFrames(name, 60);
    if (s.frames.empty()) continue;
    std::vector<uint8_t> bytes(s.bytes);
    ApplyEdit(s, kFarthestReach, bytes);
    for (int flags : {0x000, 0x122, 0x301}) {
      SCOPED_TRACE(s.name + ", flags " + std::to_string(flags));
      ExpectEveryFrameDecodes(s, bytes, flags);
    }
  }
}

TEST(Layer3Robustness, MainDataLargerThanTheReservoirIsTakenInPart) {
  // Free-format frames of 9000 bytes, as a caller of the decoder may open them (the pipeline's
  // probe finds none that long): each frame's main data fills what the reservoir has left after
  // keeping the bytes the frame refers back to, and its parts read inside the reservoir.
  const L3Stream s = LoadFrames("l3-hecommon", 1);
  if (s.frames.empty()) GTEST_SKIP() << "l3-hecommon not present";
  constexpr size_t kFrame = 9000;
  constexpr int kFrames = 5;
  std::vector<uint8_t> frame(s.bytes);
  ApplyEdit(s, kFarthestReach, frame);
  frame[2] = static_cast<uint8_t>(frame[2] & 0x0D);  // free format, no padding
  const size_t sideEnd = (LayoutOf(frame, 0).end + 7) / 8;
  frame.resize(kFrame);
  std::vector<uint8_t> stream;
  Seeded random{99u};
  for (int f = 0; f < kFrames; ++f) {
    for (size_t i = sideEnd; i < kFrame; ++i) frame[i] = static_cast<uint8_t>(random.Below(256));
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  stream.resize(stream.size() + SSND_GUARD_BYTES, 0);

  for (int flags : {0x000, 0x122, 0x301}) {
    SCOPED_TRACE(flags);
    TMPG_HEADER h;
    ASSERT_EQ(MPG_ParseHeader(stream.data(), 4, &h), 0);  // free format, no second frame to see
    const int32_t formatFlags = 4 * ((flags >> 4) & 3) + ((flags >> 8) & 3);
    TMPG_DECODER dec;
    MPG_InitDecoder(&dec);
    ASSERT_EQ(MPG_Open(&dec, &h, static_cast<int32_t>(kFrame), ShiftOf(flags), 0, formatFlags, 24000), 1);
    std::vector<uint8_t> out(4608);
    for (int f = 0; f < kFrames; ++f) {
      const uint64_t r = MPG_Decode(&dec, stream.data() + f * kFrame, out.data());
      ASSERT_EQ(MPG_Consumed(r), kFrame);
      EXPECT_EQ(MPG_Produced(r), static_cast<uint32_t>(dec.mpg.frameBytes));
      EXPECT_EQ(dec.l3.reservoirFill, L3_RESERVOIR_BYTES);
      // The first frame refers back to bytes never received and is silent.
      EXPECT_EQ(dec.l3.mainDataStart, f == 0 ? -511 : 0);
      EXPECT_TRUE(AllFinite(&dec.l3.l3Spectrum[0][0][0], 2 * 2 * 576));
    }
  }
}

TEST(Layer3Robustness, RandomBitsInLaterFrameHeaders) {
  // The first header stays, so the set-up is the stream's own; later frames change version,
  // MPEG 2.5 sync, CRC, bit rate (free format, the forbidden index), sampling frequency (the
  // reserved index), padding and mode. A frame whose length cannot be a frame ends the stream,
  // one whose length is wrong leaves the next sync behind: either way the conversion ends with a
  // consistent image of whole frames, and nothing it computed is NaN or infinite.
  const std::vector<L3Stream> streams = LoadStreams(10);
  ASSERT_FALSE(streams.empty());
  Seeded random{777u};
  for (int variant = 0; variant < 120; ++variant) {
    const L3Stream& s = streams[static_cast<size_t>(variant) % streams.size()];
    const int flags = kConfigs[static_cast<size_t>(variant / 4) % kConfigCount];
    std::vector<uint8_t> bytes(s.bytes);
    for (int k = 0; k < 3; ++k) {
      const size_t frame = s.frames[1 + random.Below(static_cast<uint32_t>(s.frames.size() - 1))];
      const size_t bit = 8 * frame + 11 + random.Below(21);  // the last sync bit and the 20 after it
      SetBitsAt(bytes, bit, 1, GetBitsAt(bytes, bit, 1) ^ 1u);
    }
    SCOPED_TRACE(s.name + " variant " + std::to_string(variant) + ", flags " + std::to_string(flags));
    const DecodedWav wav = DecodeWithPipeline(bytes, flags);
    ASSERT_EQ(wav.prepare, 0);
    ExpectConsistentImage(wav, flags);
    EXPECT_EQ(wav.DataSize() % FrameBytesOf(wav, s.mpeg1, flags), 0u);
    EXPECT_GE(DecodeCheckingValues(bytes, flags), 1u);
  }
}

}  // namespace
