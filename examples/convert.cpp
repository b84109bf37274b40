// A C++ program that converts an MPEG audio file into a WAV file through the sarvelin library:
// the pipeline runs the conversion from a VyrDiskFile into a VyrMemoryFile, and the output file
// is created only once the conversion succeeded, so that an input the library refuses leaves an
// existing file of that name alone.
//
//   convert input output.wav [half|quarter] [8bit] [mean|left|right]
//
// With no choice the WAV file is 16-bit at the stream's own rate and channels, byte for byte
// what the sarvelin program writes without trimming. Exit code 0 when the WAV file was written.

#include <sarvelin/ssnd.h>
#include <sarvelin/vyrfile.h>

#include <cstdio>
#include <cstring>

namespace {

struct Choice {
  const char* word;
  int flag;
};

const Choice choices[] = {
    {"half", SSND_FLAG_HALF_RATE}, {"quarter", SSND_FLAG_QUARTER_RATE},
    {"8bit", SSND_FLAG_8BIT},      {"mean", SSND_FLAG_MEAN},
    {"left", SSND_FLAG_LEFT},      {"right", SSND_FLAG_RIGHT},
};

int Fail(const char* what, const char* name) {
  std::fprintf(stderr, "convert: %s: %s\n", name, what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: convert input output.wav [half|quarter] [8bit] [mean|left|right]\n");
    return 2;
  }
  int flags = 0;
  for (int i = 3; i < argc; ++i) {
    const Choice* found = nullptr;
    for (const Choice& c : choices)
      if (std::strcmp(argv[i], c.word) == 0) found = &c;
    if (found == nullptr) return Fail("unknown choice", argv[i]);
    flags |= found->flag;
  }

  VyrDiskFile* input = new VyrDiskFile(argv[1], 1);
  if (!input->IsOpen()) {
    input->Release();
    return Fail("cannot open", argv[1]);
  }
  const uint32_t inputSize = input->Size();
  VyrMemoryFile* wav = new VyrMemoryFile(nullptr, 0, 0);
  const bool converted = SSND_PrepareMPG(input, wav, 0, flags, 60000) == 0;
  if (converted)
    while (SSND_PollMPG() == 0) {
    }
  SSND_FreeMPG();  // also after a failed preparation: it releases the input window
  input->Release();
  if (!converted) {
    wav->Release();
    return Fail("not an MPEG audio stream that the library decodes", argv[1]);
  }

  VyrDiskFile* output = new VyrDiskFile(argv[2], 0);
  if (!output->IsOpen()) {
    output->Release();
    wav->Release();
    return Fail("cannot create", argv[2]);
  }
  const uint32_t size = wav->Size();
  const bool whole = output->Write(wav->Data(), size) == size;
  output->Release();
  wav->Release();
  if (!whole) return Fail("the WAV file was not written completely", argv[2]);

  std::printf("%s: %u bytes -> %s: %u bytes\n", argv[1], inputSize, argv[2], size);
  return 0;
}
