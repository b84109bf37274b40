/* The streaming layer's exported functions: a refillable input window over a VyrFile, and the
   MPEG-to-WAV pipeline. Installed as <sarvelin/ssnd.h>; it compiles as C (C99 or later) and as
   C++ (C++11 or later), and includes nothing else of the source tree but vyrfile.h and export.h.

   The functions have C linkage, so that other programs (and other languages' foreign-function
   interfaces) find them by their plain names. They return 0 for success and -1 for failure,
   except SSND_GetSizeForm, which returns a size. No function throws, prints or keeps a log.

   Files. Every function takes VyrFile objects that the caller made and still owns: nothing here
   releases or keeps one beyond the conversion. In C++ VyrFile is the class of <sarvelin/vyrfile.h>
   (a caller may bring kinds of its own); in C it is an incomplete type, made and released through
   the functions of <sarvelin/vyrfile_c.h>. Both name the same object.

   Threads. The input window functions (SSND_*Form) work on the caller's own TSSND_FORM record and
   nothing else: they may run on any thread, at the same time on distinct records and sources.
   The pipeline (SSND_*MPG) gives every thread a conversion of its own: the thread whose
   SSND_PrepareMPG got past its argument checks (whether the preparation then succeeded or not)
   has a conversion until it calls SSND_FreeMPG, and its SSND_PollMPG, SSND_FreeMPG and
   SSND_ReportMPG act on that conversion alone. Any number of threads may convert at once, each
   between its own file objects (a file object is used by one thread at a time); each output is
   byte for byte what the same conversion alone gives. A thread may prepare again while its
   conversion is open (which abandons that one, as SSND_FreeMPG would without rewriting the
   header). On a thread without a conversion, SSND_PollMPG returns -1 and SSND_FreeMPG returns 0,
   touching nothing. The decoder's tables are built once per process, safely from any thread. A
   thread that ends with its conversion open: the conversion (its buffers and state) is freed
   when the thread exits, nothing more is written to its files (they stay the caller's, to
   release), and no later thread inherits anything. */
#ifndef SARVELIN_SSND_H
#define SARVELIN_SSND_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#include "file/export.h"
#include "file/vyrfile.h"

typedef struct TSSND_FORM TSSND_FORM;
typedef struct TSSND_FORMOPS TSSND_FORMOPS;

/* Source operations of a form; each takes the form first. */
struct TSSND_FORMOPS {
  int32_t (*open)(TSSND_FORM* form, void* source, uint32_t start);        /* -> 0 */
  int32_t (*read)(TSSND_FORM* form, void* buffer, uint32_t count);        /* -> count, or -1 */
  int32_t (*seek)(TSSND_FORM* form, int32_t offset, int32_t origin);      /* -> 0 */
  uint32_t (*size)(TSSND_FORM* form);                                     /* -> size */
  int32_t (*close)(TSSND_FORM* form);                                     /* -> 0 */
};

/* The input window record, provided whole by the caller. Seventeen 32-bit words on a 32-bit
   build; the unused words keep the layout callers expect. */
struct TSSND_FORM {
  uint32_t unused0;
  void* source;            /* not owned */
  uint32_t sourceSize;     /* the source's size when it was opened */
  uint32_t unused1[2];
  uint32_t bufferSize;     /* bytes of each buffer */
  uint8_t* inBuffer;       /* owned; followed by a zeroed guard area (see SSND_InitForm) */
  uint8_t* readPtr;        /* next unread input byte */
  uint8_t* outBuffer;      /* owned; PCM gathered by the pipeline */
  int32_t refillBelow;     /* refill while available is below this; 0 after a source error */
  int32_t outLimit;        /* bufferSize - 5000 */
  int32_t available;       /* unread bytes from readPtr; may be negative */
  int32_t outFill;         /* PCM bytes in outBuffer */
  uint32_t unused2[3];
  TSSND_FORMOPS* ops;
};
#ifdef __cplusplus
static_assert(sizeof(void*) != 4 || sizeof(TSSND_FORM) == 68, "TSSND_FORM is 17 words");
static_assert(sizeof(void*) != 4 ||
                  (offsetof(TSSND_FORM, source) == 4 && offsetof(TSSND_FORM, bufferSize) == 20 &&
                   offsetof(TSSND_FORM, readPtr) == 28 && offsetof(TSSND_FORM, available) == 44 &&
                   offsetof(TSSND_FORM, outFill) == 48 && offsetof(TSSND_FORM, ops) == 64),
              "TSSND_FORM fields stand in the words callers expect");
#endif

/* Zeroed bytes behind the bufferSize bytes of inBuffer. The decoders get a pointer but no end:
   a damaged Layer II frame can read 4504 bytes from its first byte, a Layer I frame 1530, a
   free-format frame close to 10000, and the frame header probe looks up to 10000 bytes ahead.
   With this much zeroed room behind the window, a frame that starts anywhere inside it reads
   only zeros past the data, never beyond the allocation. */
#define SSND_GUARD_BYTES 16384u

/* Flags of SSND_PrepareMPG: one value of each group, or-ed together; 0 is full rate, 16-bit
   samples, both channels of a two-channel stream; SSND_FLAG_GAPLESS may be added. Bits outside
   the three groups and that flag are ignored. */
#define SSND_FLAG_HALF_RATE 0x001     /* bits 0-1 = 1: half the sampling frequency */
#define SSND_FLAG_QUARTER_RATE 0x002  /* bits 0-1 = 2: a quarter of it */
#define SSND_FLAG_8BIT 0x020          /* bits 4-5 = 2: unsigned 8-bit samples */
#define SSND_FLAG_MEAN 0x100          /* bits 8-9 = 1: one channel, the mean of the two */
#define SSND_FLAG_LEFT 0x200          /* bits 8-9 = 2: the left channel alone */
#define SSND_FLAG_RIGHT 0x300         /* bits 8-9 = 3: the right channel alone */
/* Bit 12: exactly the samples the encoder was given. A first frame that holds an encoder's
   Xing, Info or VBRI tag is not decoded; the delay and padding the encoder recorded (in the
   tag behind a Xing or Info tag, or else in an iTunSMPB comment of a leading ID3v2 tag) are
   cut from the start and the end together with the decoder's own delay (529 samples at the
   full rate for Layer III, 481 for Layers I and II; at half and quarter rate the counts
   divided, rounded to the nearest sample). The padding is cut only when the stream ends where
   its record says (its frame count, and its byte count where there is one): a cut or damaged
   stream keeps all it has. Without a record, only the info frame is left out. Without this
   flag the output begins with those delays and ends with the padding. */
#define SSND_FLAG_GAPLESS 0x1000
/* The three groups, and the bit each starts at: (flags & MASK) >> SHIFT is the group's value. */
#define SSND_FLAG_RATE_MASK 0x003     /* bits 0-1 */
#define SSND_FLAG_RATE_SHIFT 0
#define SSND_FLAG_WIDTH_MASK 0x030    /* bits 4-5 */
#define SSND_FLAG_WIDTH_SHIFT 4
#define SSND_FLAG_CHANNEL_MASK 0x300  /* bits 8-9 */
#define SSND_FLAG_CHANNEL_SHIFT 8

/* The smallest buffer size SSND_PrepareMPG takes: one byte more than the 5000 bytes a pass
   keeps free for the PCM of one more frame, so that a pass has room to gather output at all. */
#define SSND_MIN_BUFFER_BYTES 5001

/* What a conversion passed over, as SSND_ReportMPG tells it after SSND_FreeMPG. Byte counts and
   offsets are positions in the input, 32-bit like every size here. */
typedef struct TSSND_REPORT {
  uint32_t prepared;          /* 1 when the preparation succeeded and the header was written */
  uint32_t leadingBytes;      /* bytes before the first frame that were neither tags nor zeros */
  uint32_t damagedRegions;    /* stretches of damage between or after frames, and frames cut
                                 short by the next one */
  uint32_t damagedBytes;      /* their bytes (for a cut frame, the bytes missing from it) */
  uint32_t firstDamageAt;     /* the input's byte where the first of them begins; 0 if none */
  uint32_t framesDecoded;     /* frames of the stream decoded */
  uint32_t otherKindFrames;   /* frames of another version, layer or sampling frequency (a
                                 joined stream), not decoded */
  uint32_t trailingTagBytes;  /* tags and zero bytes after the last frame */
  uint32_t outputFellShort;   /* 1 when the output did not take everything (a short write, or
                                 PCM beyond what the 32-bit sizes of a WAV file count) */
} TSSND_REPORT;

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the form up over `source` (a VyrFile, or null for an empty source), positioned at
   `start`; nothing is read yet. inBuffer holds bufferSize bytes plus SSND_GUARD_BYTES, all zero;
   outBuffer bufferSize bytes. Returns 0; -1 for a null form, and -1 when the buffers cannot be
   allocated (also when bufferSize + SSND_GUARD_BYTES does not fit 32 bits): the form then holds
   null buffers and no operations, safe for SSND_RefillForm (-1) and SSND_UninitForm. The
   buffers belong to the form until SSND_UninitForm; the source stays the caller's. Whatever the
   record held before is overwritten, so a form set up earlier must be uninitialised first. */
SARVELIN_API int SSND_InitForm(TSSND_FORM* form, VyrFile* source, uint32_t start, uint32_t bufferSize);
/* Compacts and tops the window up when fewer than refillBelow bytes are unread (a negative
   available counts as 0); otherwise changes nothing. After a refill, also a failed one, readPtr
   is inBuffer, 0 <= available <= bufferSize, and every byte from inBuffer + available to the end
   of the guard is zero. Returns 0, also at the end of the source (available then does not
   grow); -1 when the form, its operations or its buffer are missing (a null form, a zeroed
   record that was never set up, an uninitialised form) or the source reported an error
   (refills are then off for good). A record of indeterminate content must not be passed. */
SARVELIN_API int SSND_RefillForm(TSSND_FORM* form);
/* The source's size through the size operation; 0 for a null form or one without operations. */
SARVELIN_API uint32_t SSND_GetSizeForm(TSSND_FORM* form);
/* Frees both buffers, nulls the pointers and calls the close operation; a second call is
   harmless. The source is not released. Returns 0; -1 for a null form. */
SARVELIN_API int SSND_UninitForm(TSSND_FORM* form);

/* Recognises the MPEG audio stream at byte `start` of input (bare, behind leading ID3v2 or APEv2
   tags, or in a RIFF/WAVE file, where it is the payload of the data chunk; zero bytes before
   the first frame, around the tags or behind the prefix, are padding and passed over), opens
   the decoder with `flags` (above) and writes a provisional 44-byte WAV header to output. Where
   no frame header stands right there, the whole input is searched for the first header that
   begins a chain: it and the next two headers, at the distances their lengths give, are valid
   and of one kind (MPEG version, layer, sampling frequency; for free format the same length),
   or the chain runs to the end of the input. bufferSize is the size of each of the window's two
   buffers (the program uses 60000); PCM goes to output in blocks of about bufferSize - 5000
   bytes.
   Returns 0 when the stream was found, the decoder opened and the header written. Returns -1,
   with nothing written, when:
   - input or output is null, or bufferSize is below SSND_MIN_BUFFER_BYTES: nothing at all is
     touched (an earlier conversion of this thread's stays as it was);
   - there is no memory for this thread's conversion: nothing is touched either;
   - the window cannot be set up or filled, the input holds no chain of frames the decoder
     takes, a frame of the stream cannot fit the window, or the output does not take the
     header: this thread then owns the failed conversion, and SSND_FreeMPG releases it.
   Neither file is owned; both must stay valid until SSND_FreeMPG. */
SARVELIN_API int SSND_PrepareMPG(VyrFile* input, VyrFile* output, int32_t start, int flags, int bufferSize);
/* Decodes frames until about bufferSize - 5000 bytes of PCM are gathered and writes them to the
   output. Returns 0 after a pass (the last one may have ended the stream); -1 when there is
   nothing more to do (no conversion is running: none was prepared, the preparation failed or
   the stream has ended; also on a thread that has no conversion). Call it until it returns
   -1. What stands where the next frame should be and is no frame of the stream's kind (junk, a
   damaged header, a frame the decoder refuses) is passed over up to the next chain of the
   first frame's kind; a frame cut short by the next one is decoded up to the cut; frames of
   another kind (a joined stream of another rate, layer or version) are passed over, not
   decoded. Tags and zero bytes after the last frame end the stream, as does a write that falls
   short (the final header then counts only what the output took). */
SARVELIN_API int SSND_PollMPG(void);
/* Rewrites the WAV header at the start of the output with the final sizes (RIFF size = PCM bytes
   + 36, data size = PCM bytes), leaves the output's position after it, releases the window and
   ends this thread's conversion; after a failed SSND_PrepareMPG it releases the window and
   writes nothing. Returns 0; -1 when the output did not take everything (a short write, PCM
   beyond the 32-bit sizes of a WAV file, or a final header that could not be written). Also 0
   when there is no conversion to end (before any preparation, or a second time in a row), and
   then touches nothing; another thread's conversion is never touched. */
SARVELIN_API int SSND_FreeMPG(void);
/* Fills *report with what the last conversion this thread ended with SSND_FreeMPG passed over
   and how it ended. Returns 0; -1 when report is null or this thread has ended no conversion
   yet. The record stays until this thread's next SSND_FreeMPG. */
SARVELIN_API int SSND_ReportMPG(TSSND_REPORT* report);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* SARVELIN_SSND_H */
