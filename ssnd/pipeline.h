// Internal view of the MPEG-to-WAV pipeline for the front end.
#pragma once

// True when a write to the output of the last conversion fell short: the stream was ended there
// and the final header counts only what the output took. Reset by SSND_PrepareMPG.
bool SSND_OutputFellShort();
