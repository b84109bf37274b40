// The streaming layer's exported functions: a refillable input window over a VyrFile, and the
// MPEG-to-WAV pipeline. They have C linkage, so that other programs find them by their plain
// names. All return 0 for success and -1 for failure, except SSND_GetSizeForm.
//
// This header and the file classes' vyrfile.h are the library's public interface, installed as
// <sarvelin/ssnd.h> and <sarvelin/vyrfile.h>; they include nothing else of the source tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file/export.h"
#include "file/vyrfile.h"

struct TSSND_FORM;

// Source operations of a form; each takes the form first.
struct TSSND_FORMOPS {
  int32_t (*open)(TSSND_FORM* form, void* source, uint32_t start);        // -> 0
  int32_t (*read)(TSSND_FORM* form, void* buffer, uint32_t count);        // -> count, or -1
  int32_t (*seek)(TSSND_FORM* form, int32_t offset, int32_t origin);      // -> 0
  uint32_t (*size)(TSSND_FORM* form);                                     // -> size
  int32_t (*close)(TSSND_FORM* form);                                     // -> 0
};

// Seventeen 32-bit words on a 32-bit build; the unused words keep the layout callers expect.
struct TSSND_FORM {
  uint32_t unused0;
  void* source;            // not owned
  uint32_t sourceSize;     // the source's size when it was opened
  uint32_t unused1[2];
  uint32_t bufferSize;     // bytes of each buffer
  uint8_t* inBuffer;       // owned; followed by a zeroed guard area (see SSND_InitForm)
  uint8_t* readPtr;        // next unread input byte
  uint8_t* outBuffer;      // owned; PCM gathered by the pipeline
  int32_t refillBelow;     // refill while available is below this; 0 after a source error
  int32_t outLimit;        // bufferSize - 5000
  int32_t available;       // unread bytes from readPtr; may be negative
  int32_t outFill;         // PCM bytes in outBuffer
  uint32_t unused2[3];
  TSSND_FORMOPS* ops;
};
static_assert(sizeof(void*) != 4 || sizeof(TSSND_FORM) == 68, "TSSND_FORM is 17 words");
static_assert(sizeof(void*) != 4 ||
                  (offsetof(TSSND_FORM, source) == 4 && offsetof(TSSND_FORM, bufferSize) == 20 &&
                   offsetof(TSSND_FORM, readPtr) == 28 && offsetof(TSSND_FORM, available) == 44 &&
                   offsetof(TSSND_FORM, outFill) == 48 && offsetof(TSSND_FORM, ops) == 64),
              "TSSND_FORM fields stand in the words callers expect");

// Zeroed bytes behind the bufferSize bytes of inBuffer. The decoders get a pointer but no end:
// a damaged Layer II frame can read 4504 bytes from its first byte, a Layer I frame 1530, a
// free-format frame close to 10000, and the frame header probe looks up to 10000 bytes ahead.
// With this much zeroed room behind the window, a frame that starts anywhere inside it reads
// only zeros past the data, never beyond the allocation.
constexpr uint32_t SSND_GUARD_BYTES = 16384;

// Flags of SSND_PrepareMPG: one value of each group, or-ed together; 0 is full rate, 16-bit
// samples, both channels of a two-channel stream. Bits outside the three groups are ignored.
constexpr int SSND_FLAG_HALF_RATE = 0x001;     // bits 0-1 = 1: half the sampling frequency
constexpr int SSND_FLAG_QUARTER_RATE = 0x002;  // bits 0-1 = 2: a quarter of it
constexpr int SSND_FLAG_8BIT = 0x020;          // bits 4-5 = 2: unsigned 8-bit samples
constexpr int SSND_FLAG_MEAN = 0x100;   // bits 8-9 = 1: one channel, the mean of the two
constexpr int SSND_FLAG_LEFT = 0x200;   // bits 8-9 = 2: the left channel alone
constexpr int SSND_FLAG_RIGHT = 0x300;  // bits 8-9 = 3: the right channel alone

extern "C" {

// Sets the form up over `source`, positioned at `start`; nothing is read yet. inBuffer holds
// bufferSize bytes plus SSND_GUARD_BYTES, all zero. -1 for a null form, and -1 when the buffers
// cannot be allocated (also when bufferSize + SSND_GUARD_BYTES does not fit 32 bits): the form
// then holds null buffers and no operations, safe for SSND_RefillForm (-1) and SSND_UninitForm.
SARVELIN_API int SSND_InitForm(TSSND_FORM* form, VyrFile* source, uint32_t start, uint32_t bufferSize);
// Compacts and tops the window up when fewer than refillBelow bytes are unread (a negative
// available counts as 0); otherwise changes nothing. After a refill, also a failed one, readPtr
// is inBuffer, 0 <= available <= bufferSize, and every byte from inBuffer + available to the end
// of the guard is zero. -1 when the form, its operations or its buffer are missing or the
// source reported an error (refills are then off for good).
SARVELIN_API int SSND_RefillForm(TSSND_FORM* form);
// The source's size through the size operation; 0 for a form without operations.
SARVELIN_API uint32_t SSND_GetSizeForm(TSSND_FORM* form);
// Frees both buffers, nulls the pointers and calls the close operation; a second call is
// harmless. The source is not released. -1 for a null form.
SARVELIN_API int SSND_UninitForm(TSSND_FORM* form);

// Recognises the MPEG audio stream at `start` of input (bare, or behind a 72-byte RIFF/WAVE
// prefix), opens the decoder with the flags above and writes a provisional 44-byte WAV header
// to output. -1 when no frame header stands at the first byte or the decoder refuses the stream.
// One conversion at a time per process; neither file is owned.
SARVELIN_API int SSND_PrepareMPG(VyrFile* input, VyrFile* output, int32_t start, int flags, int bufferSize);
// Decodes frames until about bufferSize - 5000 bytes of PCM are gathered and writes them to the
// output. 0 after a pass (the last one may have ended the stream), -1 when there is nothing more
// to do: call it until it returns -1.
SARVELIN_API int SSND_PollMPG();
// Rewrites the WAV header with the final sizes and releases the input window; also after a
// failed SSND_PrepareMPG. Returns 0.
SARVELIN_API int SSND_FreeMPG();

}  // extern "C"
