// Internal view of the input window.
#pragma once

#include <cstdint>

#include "ssnd/ssnd.h"

// Fewer unread bytes than this make SSND_RefillForm top the window up: the refillBelow that
// SSND_InitForm sets. 2500 bytes hold any whole frame of a fixed bit rate (the longest, Layer II
// at 384 kbit/s and 32 kHz with padding, is 1729 bytes); the pipeline raises it for a stream
// whose frames can be longer, so that a whole frame is in the window while input remains.
constexpr int32_t kFormRefillBelow = 2500;

// The source operations SSND_InitForm installs in every form: over a VyrFile. A caller may point
// it at a table of its own before SSND_InitForm; a null source reads as an empty file. Not
// exported: the library's users read through a VyrFile.
extern TSSND_FORMOPS* ssndDefaultFormOps;
