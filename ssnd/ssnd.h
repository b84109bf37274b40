// The streaming layer's exported functions: a refillable input window over a VyrFile, and the
// MPEG-to-WAV pipeline. They have C linkage, so that other programs find them by their plain
// names. All return 0 for success and -1 for failure, except SSND_GetSizeForm.
#pragma once

#include <cstdint>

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

extern "C" {

int SSND_InitForm(TSSND_FORM* form, VyrFile* source, uint32_t start, uint32_t bufferSize);
int SSND_RefillForm(TSSND_FORM* form);
uint32_t SSND_GetSizeForm(TSSND_FORM* form);
int SSND_UninitForm(TSSND_FORM* form);

int SSND_PrepareMPG(VyrFile* input, VyrFile* output, int32_t start, int flags, int bufferSize);
int SSND_PollMPG();
int SSND_FreeMPG();

}  // extern "C"
