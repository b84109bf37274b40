#include "frontend/output.h"

#include <new>
#include <vector>

namespace {

// The file kind the front end writes the WAV file through: each write goes to the platform's
// file as it is. It neither reads nor seeks, so that a stream can be the output.
class VyrOutputFile : public VyrFile {
 public:
  explicit VyrOutputFile(PLAT_FILE target) : VyrFile(0), file(target) {}

  void Release() override { delete this; }
  VyrFile* Buffered(int32_t) override { return this; }
  uint32_t Read(void*, uint32_t) override { return 0; }
  uint32_t Write(const void* buffer, uint32_t count) override {
    const uint32_t written = PLAT_WriteFile(file, buffer, count);
    position += written;
    return written;
  }
  uint32_t Tell() override { return position; }
  uint32_t Seek(int32_t, int32_t) override { return position; }
  const uint8_t* Data() override { return nullptr; }

 private:
  ~VyrOutputFile() override = default;  // the platform's file belongs to the TFE_OUTPUT

  PLAT_FILE file;
  uint32_t position = 0;
};

constexpr uint32_t kStandardInputChunk = 1u << 20;

}  // namespace

bool FE_OpenOutput(const std::string& name, bool standardStreams, TFE_OUTPUT* output) {
  output->file = nullptr;
  const bool opened = standardStreams && name == "-" ? PLAT_StandardOutput(&output->target)
                                                     : PLAT_CreateOutput(name.c_str(), &output->target);
  if (!opened) return false;
  output->file = new (std::nothrow) VyrOutputFile(output->target.file);
  if (output->file == nullptr) {
    PLAT_AbandonOutput(&output->target);
    return false;
  }
  return true;
}

bool FE_CommitOutput(TFE_OUTPUT* output) {
  if (output->file != nullptr) output->file->Release();
  output->file = nullptr;
  return PLAT_CommitOutput(&output->target);
}

void FE_AbandonOutput(TFE_OUTPUT* output) {
  if (output->file != nullptr) output->file->Release();
  output->file = nullptr;
  PLAT_AbandonOutput(&output->target);
}

VyrFile* FE_ReadStandardInput() {
  PLAT_FILE in = PLAT_StandardInput();
  if (in == nullptr) return nullptr;
  VyrMemoryFile* content = new (std::nothrow) VyrMemoryFile(nullptr, 0, 0);
  std::vector<uint8_t> chunk;
  bool whole = content != nullptr;
  if (whole) {
    chunk.resize(kStandardInputChunk);
    PLAT_ClearLastError();
    for (;;) {
      const uint32_t got = PLAT_ReadFile(in, chunk.data(), kStandardInputChunk);
      // The memory file takes a chunk whole or not at all (no room beyond 4 GiB, or no memory).
      if (got > 0 && content->Write(chunk.data(), got) != got) {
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
  if (!whole) {
    if (content != nullptr) content->Release();
    return nullptr;
  }
  content->SeekTo(0);
  return content;
}
