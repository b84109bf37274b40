// The decoder's Layer III state and the bit reader of its main data.
#include "mpg/layer3.h"

TMPG_L3STATE l3State;
TMPG_L3BITS l3Bits;
