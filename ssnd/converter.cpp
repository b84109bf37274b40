/*
 * Runs one conversion start to finish: ConvertFile makes a converter, then prepares, polls,
 * finishes and destroys it in that order.
 */
#include "ssnd/converter.h"

#include <new>

#include "ssnd/ssnd.h"

namespace {

constexpr int kConverterBufferBytes = 60000;

// Maps the converter's operations onto the exported pipeline; keeps no state of its own.
class MpegConverter : public VyrConverter {
 public:
  explicit MpegConverter(int flags) : flags_(flags) {}
  int Prepare(VyrFile* input, VyrFile* output) override {
    return SSND_PrepareMPG(input, output, 0, flags_, kConverterBufferBytes);
  }
  int Run() override {
    // Zero means call again; any other value ends the loop.
    while (SSND_PollMPG() == 0) {
    }
    return 0;
  }
  int Finish() override { return SSND_FreeMPG(); }
  // The base destructor is protected, so callers free the object here; it must come from new and
  // not be used afterwards.
  void Destroy() override { delete this; }

 private:
  int flags_;
};

}  // namespace

VyrConverter* VyrMakeConverter(int /*kind*/, int flags) {
  // With nothrow, a failed allocation yields null, which ConvertFile checks for.
  return new (std::nothrow) MpegConverter(flags);
}

bool ConvertFile(VyrFile* input, VyrFile* output, int flags) {
  VyrConverter* converter = VyrMakeConverter(1, flags);
  if (converter == nullptr) return false;
  const bool prepared = converter->Prepare(input, output) == 0;
  converter->Run();
  converter->Finish();
  converter->Destroy();
  return prepared;
}
