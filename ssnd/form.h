// Internal view of the input window.
#pragma once

#include "ssnd/ssnd.h"

// The source operations SSND_InitForm installs in every form: over a VyrFile. A caller may point
// it at a table of its own before SSND_InitForm; a null source reads as an empty file. Not
// exported: the library's users read through a VyrFile.
extern TSSND_FORMOPS* ssndDefaultFormOps;
