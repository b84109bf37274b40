// Builds Layer I and Layer II frames bit by bit from chosen allocations, scale factors and
// sample codes, and predicts the subband samples a decoder must produce from them. The
// prediction uses the standards' formulas in their own terms (quantisation levels, the scale
// factor 2^(1 - i/3)), not the decoder's tables.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mpg/decoder_state.h"
#include "support/bit_writer.h"

// The four header bytes of a frame.
struct FrameHeader {
  int id = 1;             // 1 MPEG-1, 0 low sampling frequencies
  int layer = 2;          // 3 Layer I, 2 Layer II
  int protection = 1;     // 0: a CRC follows
  int bitrateIndex = 10;
  int rateIndex = 0;
  int padding = 0;
  int mode = 0;
  int modeExtension = 0;
  int syncNibble = 0xF;   // 0xE for MPEG 2.5
  uint16_t crc = 0xA5C3;  // written when protection is 0; never checked
};
void WriteHeader(BitWriter& w, const FrameHeader& h);
// A header of the given layer code (3 Layer I, 2 Layer II) with the other fields at their defaults.
FrameHeader MakeHeader(int layer, int id, int bitrateIndex, int rateIndex, int mode,
                       int modeExtension = 0);

// One group of a Layer II allocation table: subbands, field width, levels by allocation value.
struct LevelGroup {
  int subbands;
  int fieldBits;
  std::vector<int> levels;
};
// The standards' Layer II allocation tables in levels: 0..3 ISO/IEC 11172-3 B.2a to B.2d,
// 4 ISO/IEC 13818-3 B.1.
const std::vector<LevelGroup>& LevelTable(int table);

// What a frame carries, per subband and channel ([sb][ch]); channel 1 is ignored for a
// single-channel stream and, in the joint-stereo region, for the allocation.
struct Layer2Content {
  int alloc[32][2] = {};
  int scfsi[32][2] = {};
  int scf[32][2][3] = {};
  uint32_t codes[12][32][2][3] = {};  // [granule][sb][ch][code]; one code if grouped
};

struct Layer1Content {
  int alloc[32][2] = {};
  int scf[32][2] = {};
  uint32_t codes[12][32][2] = {};  // [row][sb][ch]
};

// Stream configuration as the decoder was opened: subbands in the table, channels, and the
// subbands decoded.
struct StreamShape {
  int table = 1;  // Layer II allocation table; ignored for Layer I
  int channels = 2;
  int usedSubbands = 30;
};

// Subbands read with separate fields per channel, as a decoder of that shape must treat a
// frame with this mode and extension.
int BoundSubbands(const StreamShape& shape, int mode, int modeExtension);

// The frame's bytes, zero-padded to at least `length`; *bits receives the bits written.
std::vector<uint8_t> BuildLayer2Frame(const FrameHeader& h, const StreamShape& shape,
                                      const Layer2Content& c, size_t length,
                                      uint64_t* bits = nullptr);
std::vector<uint8_t> BuildLayer1Frame(const FrameHeader& h, const StreamShape& shape,
                                      const Layer1Content& c, size_t length,
                                      uint64_t* bits = nullptr);

// Expected sample rows (36 or 12 rows of 64); positions never written hold `unwritten`.
std::vector<float> ExpectLayer2Rows(const FrameHeader& h, const StreamShape& shape,
                                    const Layer2Content& c, float unwritten);
std::vector<float> ExpectLayer1Rows(const FrameHeader& h, const StreamShape& shape,
                                    const Layer1Content& c, float unwritten);

// Random content over the whole range of every field (forbidden values included).
Layer2Content RandomLayer2(std::mt19937& rng, const StreamShape& shape);
Layer1Content RandomLayer1(std::mt19937& rng, const StreamShape& shape);

// Standard scale factor in 16-bit PCM units: 2^(1 - index/3) * 32768.
double ScaleFactorPcm(int index);

// The decoder that OpenOn opens, DecodeIn decodes with and ExpectRows reads: one for the Layer I
// and Layer II frame tests, in its initial state before the first of them.
extern TMPG_DECODER decoder;

// An output routine that writes nothing and remembers what it was given.
struct CapturedOutput {
  const float* rows = nullptr;
  uint8_t* output = nullptr;
  int32_t rowCount = -1;
  int calls = 0;
};
extern CapturedOutput captured;
void CaptureRows(TSYN_STATE* syn, const float* rows, uint8_t* output, int32_t rowCount);

// Written by the tests into the row positions the decoder must never touch.
constexpr float kUnwritten = -12345.5f;

// Checks the first `rows` decoded sample rows of the decoder state against `want`.
void ExpectRows(const std::vector<float>& want, int rows, const std::string& what);

// Opens the decoder on the header of `h` (its layer decides which layout), observes its
// output through CaptureRows and marks every row position from usedEntries on with
// kUnwritten. Returns the frame length.
int32_t OpenOn(const FrameHeader& h, int32_t shift = 0, int32_t band = 24000);

struct Decoded {
  uint64_t result = 0;
  int64_t bitsRead = 0;  // read or skipped by the frame decoder, from the frame start
  std::vector<uint8_t> out;
};

// Bytes the bit reader may load past the last bit a frame decoder reads.
constexpr size_t kReadAhead = 4;

// Decodes a frame held at the start of a zero-filled heap block of `reach` bytes (at least
// the frame), so that the sanitizer build catches any read past the block. The output buffer
// holds frameBytes bytes of 0x5A.
Decoded DecodeIn(const std::vector<uint8_t>& frame, size_t reach);
