// The decoder's Layer III state and the bit reader of its main data.
#include "mpg/l3_state.h"

namespace {

// Until a Layer III set-up succeeds there is no configuration to decode with: every frame is
// refused.
uint64_t RefuseFrame(const uint8_t*, uint8_t*) { return 0; }

TMPG_L3STATE InitialState() {
  TMPG_L3STATE s{};
  s.l3FrameDecoder = RefuseFrame;
  return s;
}

}  // namespace

TMPG_L3STATE l3State = InitialState();
TMPG_L3BITS l3Bits;
