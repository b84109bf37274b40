// A program of its own that converts an MPEG audio file into a WAV file through the sarvelin
// library: its input window checks the start of the input, then its pipeline runs the
// conversion between two VyrDiskFile objects.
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

// True when the input begins with an MPEG audio frame header or a RIFF/WAVE prefix, read
// through the library's input window; *size receives the input's size.
bool LooksLikeMpegAudio(VyrFile* input, uint32_t* size) {
  TSSND_FORM form{};
  if (SSND_InitForm(&form, input, 0, 4096) != 0) return false;
  bool known = false;
  if (SSND_RefillForm(&form) == 0 && form.available >= 4) {
    const uint8_t* b = form.readPtr;
    known = (b[0] == 0xFF && (b[1] & 0xE0) == 0xE0) || std::memcmp(b, "RIFF", 4) == 0;
  }
  *size = SSND_GetSizeForm(&form);
  SSND_UninitForm(&form);
  return known;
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
  uint32_t inputSize = 0;
  if (!LooksLikeMpegAudio(input, &inputSize)) {
    // Refused before the output is created, so that an existing file of that name stays.
    input->Release();
    return Fail("not an MPEG audio stream", argv[1]);
  }

  VyrDiskFile* output = new VyrDiskFile(argv[2], 0);
  if (!output->IsOpen()) {
    output->Release();
    input->Release();
    return Fail("cannot create", argv[2]);
  }

  const bool prepared = SSND_PrepareMPG(input, output, 0, flags, 60000) == 0;
  if (prepared)
    while (SSND_PollMPG() == 0) {
    }
  SSND_FreeMPG();
  // The pipeline does not report short writes: the file is whole when it holds the 44-byte
  // header and the data size that the header states.
  const uint32_t outputSize = output->Size();
  uint8_t dataSize[4] = {};
  output->SeekTo(40);
  uint32_t stated = 0;
  const bool read = output->Read(dataSize, 4) == 4;
  for (int i = 3; i >= 0; --i) stated = stated << 8 | dataSize[i];
  const bool whole = read && outputSize >= 44 && outputSize - 44 == stated;
  output->Release();
  input->Release();
  if (!prepared) return Fail("the decoder refused the stream", argv[1]);
  if (!whole) return Fail("the WAV file was not written completely", argv[2]);

  std::printf("%s: %u bytes -> %s: %u bytes\n", argv[1], inputSize, argv[2], outputSize);
  return 0;
}
