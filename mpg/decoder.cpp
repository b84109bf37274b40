// The decoder's entry points, its state record, and the set-up steps Layers I and II share.
#include "mpg/decoder.h"

#include <cstring>
#include <new>

#include "mpg/decoder_state.h"
#include "mpg/l3_setup.h"
#include "mpg/output_config.h"
#include "mpg/state.h"
#include "mpg/tables.h"

const int32_t boundTable[16] = {64, 64, 64, 64, 8, 16, 24, 32, 64, 64, 64, 64, 32, 32, 32, 32};
const int32_t singleChannelBounds[16] = {64, 64, 64, 64, 64, 64, 64, 64,
                                         64, 64, 64, 64, 64, 64, 64, 64};

namespace {

// By the header's layer code: 0 reserved (given to the Layer II set-up, which refuses it),
// 1 Layer III, 2 Layer II, 3 Layer I.
const TMPG_FRAMEDECODER frameDecoders[4] = {MPG_DecodeLayer2Frame, L3_DecodeFrame,
                                            MPG_DecodeLayer2Frame, MPG_DecodeLayer1Frame};
const TMPG_SETUP layerSetups[4] = {MPG_OpenLayer2, L3_Open, MPG_OpenLayer2,
                                   MPG_OpenLayer1};

// Until a Layer III set-up succeeds there is no configuration to decode with: every frame is
// refused.
uint64_t RefuseFrame(TMPG_DECODER*, const uint8_t*, uint8_t*) { return 0; }

}  // namespace

void MPG_InitDecoder(TMPG_DECODER* dec) {
  std::memset(static_cast<void*>(dec), 0, sizeof *dec);
  TMPG_STATE& s = dec->mpg;
  s.layer1.boundTable = singleChannelBounds;
  s.layer2.boundTable = singleChannelBounds;
  s.decodeFrame = MPG_DecodeLayer2Frame;
  s.outputRoutine = layer12OutputRoutines[0];
  dec->l3.l3FrameDecoder = RefuseFrame;
}

TMPG_DECODER* MPG_NewDecoder() {
  TMPG_DECODER* dec = new (std::nothrow) TMPG_DECODER;
  if (dec != nullptr) MPG_InitDecoder(dec);
  return dec;
}

void MPG_FreeDecoder(TMPG_DECODER* dec) { delete dec; }

const TSSND_CODEC mpgCodec = {MPG_Open, MPG_GetFormat, MPG_Decode};

bool MPG_HeaderInRange(const TMPG_HEADER* h) {
  return h->id >= 0 && h->id <= 1 && h->bitrateIndex >= 0 && h->bitrateIndex <= 15 &&
         h->rateIndex >= 0 && h->rateIndex <= 3 && h->mode >= 0 && h->mode <= 3 &&
         h->modeExtension >= 0 && h->modeExtension <= 3;
}

int MPG_Open(TMPG_DECODER* dec, const TMPG_HEADER* header, int32_t frameLength, int32_t shift,
             int32_t reserved, int32_t formatFlags, int32_t bandLimit) {
  // The selection stands even when the set-up refuses. A layer code outside 0..3 (only from a
  // header not made by the parser) is treated like the reserved one.
  const int32_t layer = header->layer >= 0 && header->layer <= 3 ? header->layer : 0;
  dec->mpg.decodeFrame = frameDecoders[layer];
  // The set-ups index their tables by the header's fields.
  if (!MPG_HeaderInRange(header)) return 0;
  return layerSetups[layer](dec, header, frameLength, shift, reserved, formatFlags, bandLimit);
}

void MPG_GetFormat(const TMPG_DECODER* dec, TSSND_WAVEFMT* format) { *format = dec->mpg.format; }

uint64_t MPG_Decode(TMPG_DECODER* dec, const uint8_t* input, uint8_t* output) {
  return dec->mpg.decodeFrame(dec, input, output);
}

TMPG_OPENARGS MPG_OpenArgs(int32_t shift, int32_t formatFlags, int32_t bandLimit) {
  TMPG_OPENARGS args;
  args.shift = shift < 0 ? 0 : (shift > 2 ? 2 : shift);
  args.channelChoice = formatFlags & 3;
  args.eightBit = (formatFlags & 8) != 0;
  args.bandLimit = bandLimit < 1000 ? 1000 : bandLimit;
  return args;
}

int32_t MPG_UsedSubbands(int32_t sampleRate, const TMPG_OPENARGS& args) {
  // 64-bit: any band limit a caller passes times 64 fits.
  const int64_t f = sampleRate;
  const int64_t u = (static_cast<int64_t>(args.bandLimit) * 64 + f / 2) / f;
  // The top subband is never decoded at full and half rate; at quarter rate 8 remain.
  int32_t cap = 32 >> args.shift;
  if (cap > 8) cap -= 1;
  return u < cap ? static_cast<int32_t>(u) : cap;
}

void MPG_FinishOpen(TMPG_DECODER* dec, const TMPG_HEADER* header, const TMPG_OPENARGS& args,
                    int32_t frameLength, int32_t samplesPerChannel, int32_t rows) {
  TMPG_STATE& s = dec->mpg;
  const int32_t mode = MPG_ConfigureOutput(s, header, args, frameLength, samplesPerChannel,
                                           sampleRates[header->id][header->rateIndex]);
  s.outputRoutine = layer12OutputRoutines[SYN_Layer12RoutineIndex(mode, args.shift, args.eightBit)];

  std::memset(s.samples, 0, sizeof(float) * 64 * static_cast<size_t>(rows));
  SYN_Reset(&dec->syn);
}
