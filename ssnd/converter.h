// How the front end runs one conversion through the pipeline.
#pragma once

#include "file/vyrfile.h"

// A class because converters are a family (one per input kind); the one kind that exists
// drives the MPEG pipeline.
class VyrConverter {
 public:
  virtual int Prepare(VyrFile* input, VyrFile* output) = 0;
  virtual int Run() = 0;
  virtual int Finish() = 0;
  virtual void Destroy() = 0;

 protected:
  virtual ~VyrConverter() = default;
};

// Makes the MPEG converter, which prepares the pipeline with `flags` (SSND_FLAG_*); `kind` is
// not examined.
VyrConverter* VyrMakeConverter(int kind, int flags = 0);

// Decodes the whole input into output (a WAV image: 44-byte header, then PCM) with `flags`
// (SSND_FLAG_*). True when the stream was recognised and decoded.
bool ConvertFile(VyrFile* input, VyrFile* output, int flags = 0);
