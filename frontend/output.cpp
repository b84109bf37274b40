#include "frontend/output.h"

#include <new>
#include <vector>

#include "frontend/trim.h"

namespace {

// A platform file as a VyrFile: the output the WAV file goes through (which the TFE_OUTPUT
// owns), or the scratch copy of an input that cannot seek (which the object owns).
class VyrPlatformFile : public VyrFile {
 public:
  VyrPlatformFile(PLAT_FILE target, bool ownsFile) : VyrFile(0), file(target), owned(ownsFile) {}

  void Release() override { delete this; }
  VyrFile* Buffered(int32_t) override { return this; }
  uint32_t Read(void* buffer, uint32_t count) override {
    return PLAT_ReadFile(file, buffer, count);
  }
  uint32_t Write(const void* buffer, uint32_t count) override {
    return PLAT_WriteFile(file, buffer, count);
  }
  uint32_t Tell() override { return PLAT_SeekFile(file, 0, 1); }
  uint32_t Seek(int32_t offset, int32_t origin) override {
    return PLAT_SeekFile(file, offset, origin);
  }
  const uint8_t* Data() override { return nullptr; }

 private:
  ~VyrPlatformFile() override {
    if (owned) PLAT_CloseFile(file);
  }

  PLAT_FILE file;
  bool owned;
};

void ReleaseFiles(TFE_OUTPUT* output) {
  if (output->wav != nullptr) output->wav->Release();
  if (output->file != nullptr) output->file->Release();
  output->wav = nullptr;
  output->file = nullptr;
}

constexpr uint32_t kStandardInputChunk = 1u << 20;

}  // namespace

bool FE_OpenOutput(const std::string& name, bool standardStreams, float startMs, float endMs,
                   TFE_OUTPUT* output) {
  output->file = nullptr;
  output->wav = nullptr;
  const bool opened = standardStreams && name == "-" ? PLAT_StandardOutput(&output->target)
                                                     : PLAT_CreateOutput(name.c_str(), &output->target);
  if (!opened) return false;
  output->file = new (std::nothrow) VyrPlatformFile(output->target.file, false);
  if (output->file != nullptr) output->wav = FE_NewTrimmingFile(output->file, startMs, endMs);
  if (output->wav == nullptr) {
    ReleaseFiles(output);
    PLAT_AbandonOutput(&output->target);
    return false;
  }
  return true;
}

bool FE_FinishOutput(TFE_OUTPUT* output, uint32_t* kept) {
  *kept = 0;
  uint32_t fileBytes = 0;
  if (output->wav == nullptr || !FE_TrimmedSizes(output->wav, &fileBytes, kept)) return false;
  return PLAT_TruncateFile(output->target.file, fileBytes);
}

bool FE_CommitOutput(TFE_OUTPUT* output) {
  ReleaseFiles(output);
  return PLAT_CommitOutput(&output->target);
}

void FE_AbandonOutput(TFE_OUTPUT* output) {
  ReleaseFiles(output);
  PLAT_AbandonOutput(&output->target);
}

namespace {

// Copies `in` to its end into a scratch file, closes it, and returns the copy from its start;
// null when it cannot be read, or the copy made or written (PLAT_LastError tells why), or when
// it passes the 4 GiB that a file of this layer can hold.
VyrFile* ReadToEnd(PLAT_FILE in) {
  PLAT_ClearLastError();
  PLAT_FILE scratch = PLAT_ScratchFile();
  bool whole = scratch != nullptr;
  uint64_t total = 0;
  if (whole) {
    std::vector<uint8_t> chunk(kStandardInputChunk);
    for (;;) {
      const uint32_t got = PLAT_ReadFile(in, chunk.data(), kStandardInputChunk);
      total += got;
      if (total > 0xFFFFFFFFu || (got > 0 && PLAT_WriteFile(scratch, chunk.data(), got) != got)) {
        whole = false;
        break;
      }
      if (got < kStandardInputChunk) {
        // A short read is the end of the input, or a read error the platform noted.
        whole = PLAT_LastError() == 0;
        break;
      }
    }
  }
  PLAT_CloseFile(in);
  VyrFile* copy = whole ? new (std::nothrow) VyrPlatformFile(scratch, true) : nullptr;
  if (copy == nullptr) {
    PLAT_CloseFile(scratch);
    return nullptr;
  }
  copy->SeekTo(0);
  return copy;
}

}  // namespace

VyrFile* FE_ReadStandardInput() {
  PLAT_FILE in = PLAT_StandardInput();
  return in != nullptr ? ReadToEnd(in) : nullptr;
}

VyrFile* FE_ReadWholeInput(const std::string& name) {
  PLAT_FILE in = PLAT_OpenFile(name.c_str(), 1);
  return in != nullptr ? ReadToEnd(in) : nullptr;
}
