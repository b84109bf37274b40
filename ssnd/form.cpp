// The input window: a refillable run of input bytes over a source, and its output buffer.

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "ssnd/form.h"

namespace {

// Room the pipeline leaves in the output buffer for one more frame's PCM (at most 1152 samples
// of two 16-bit channels, 4608 bytes).
constexpr int64_t kOutputReserve = 5000;

VyrFile* SourceFile(TSSND_FORM* form) { return static_cast<VyrFile*>(form->source); }

// The default operations over a VyrFile. A null source reads as an empty file.
int32_t FileOpen(TSSND_FORM* form, void* source, uint32_t start) {
  form->source = source;
  form->sourceSize = 0;
  VyrFile* file = SourceFile(form);
  if (file == nullptr) return 0;
  file->SeekTo(start);  // a position: also one beyond 2 GiB
  form->sourceSize = file->Size();
  return 0;
}

int32_t FileRead(TSSND_FORM* form, void* buffer, uint32_t count) {
  VyrFile* file = SourceFile(form);
  if (file == nullptr) return 0;
  // The count read must come back as a non-negative 32-bit number.
  if (count > static_cast<uint32_t>(INT32_MAX)) count = static_cast<uint32_t>(INT32_MAX);
  return static_cast<int32_t>(file->Read(buffer, count));
}

int32_t FileSeek(TSSND_FORM* form, int32_t offset, int32_t origin) {
  VyrFile* file = SourceFile(form);
  if (file != nullptr) file->Seek(offset, origin);
  return 0;
}

uint32_t FileSize(TSSND_FORM* form) {
  VyrFile* file = SourceFile(form);
  return file != nullptr ? file->Size() : 0;
}

int32_t FileClose(TSSND_FORM*) { return 0; }

TSSND_FORMOPS fileFormOps = {FileOpen, FileRead, FileSeek, FileSize, FileClose};

}  // namespace

TSSND_FORMOPS* ssndDefaultFormOps = &fileFormOps;

extern "C" int SSND_InitForm(TSSND_FORM* form, VyrFile* source, uint32_t start,
                             uint32_t bufferSize) {
  if (!PLAT_PrepareExportedCall()) return -1;
  if (form == nullptr) return -1;
  form->bufferSize = bufferSize;
  form->outFill = 0;
  form->available = 0;
  // A size beyond the 32-bit signed range would wrap; no buffer that large is ever flushed
  // at a limit anyway.
  const int64_t limit = static_cast<int64_t>(bufferSize) - kOutputReserve;
  form->outLimit = limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit);
  form->refillBelow = kFormRefillBelow;
  form->inBuffer = nullptr;
  form->readPtr = nullptr;
  form->outBuffer = nullptr;
  // Until the buffers exist the form has no operations, so that a failed set-up leaves
  // nothing for SSND_RefillForm or SSND_UninitForm to call.
  form->ops = nullptr;
  form->source = nullptr;
  form->sourceSize = 0;

  if (bufferSize > UINT32_MAX - SSND_GUARD_BYTES) return -1;
  // At least one byte, so that a null pointer always means "not allocated".
  form->outBuffer = static_cast<uint8_t*>(std::malloc(bufferSize > 0 ? bufferSize : 1));
  if (form->outBuffer == nullptr) return -1;
  // Zeroed as a whole: the window and its guard hold no byte but zeros until the first refill.
  form->inBuffer = static_cast<uint8_t*>(
      std::calloc(static_cast<size_t>(bufferSize) + SSND_GUARD_BYTES, 1));
  if (form->inBuffer == nullptr) {
    std::free(form->outBuffer);
    form->outBuffer = nullptr;
    return -1;
  }
  form->readPtr = form->inBuffer;

  form->ops = ssndDefaultFormOps;
  if (form->ops != nullptr && form->ops->open != nullptr) form->ops->open(form, source, start);
  return 0;
}

extern "C" int SSND_RefillForm(TSSND_FORM* form) {
  if (!PLAT_PrepareExportedCall()) return -1;
  if (form == nullptr || form->ops == nullptr || form->ops->read == nullptr ||
      form->inBuffer == nullptr)
    return -1;
  if (form->available < 0) form->available = 0;  // more was consumed than was there
  if (form->available >= form->refillBelow) return 0;

  uint8_t* const window = form->inBuffer;
  const uint32_t size = form->bufferSize;
  uint32_t unread = static_cast<uint32_t>(form->available);
  // The unread run must lie inside the window; one that does not (readPtr was moved out of
  // it) is counted as used up rather than copied from outside the buffer.
  const uintptr_t start = reinterpret_cast<uintptr_t>(window);
  const uintptr_t at = reinterpret_cast<uintptr_t>(form->readPtr);
  if (unread > 0 && (at < start || at - start > size || unread > size - (at - start))) unread = 0;
  if (unread > 0 && form->readPtr != window) std::memmove(window, form->readPtr, unread);
  form->readPtr = window;
  form->available = static_cast<int32_t>(unread);

  // available is signed 32-bit: a buffer beyond 2 GiB is filled to that bound at most.
  uint32_t room = size - unread;
  const uint32_t signedRoom = static_cast<uint32_t>(INT32_MAX) - unread;
  if (room > signedRoom) room = signedRoom;
  const int32_t got = form->ops->read(form, window + unread, room);

  // Whatever the read left behind the new data (stale bytes of an earlier fill, or bytes a
  // failing read wrote) becomes zero again, so that a cut-off last frame reads zeros. A read
  // that claims more than it was given may have written into the guard as well.
  uint32_t zeroEnd = size;
  if (got >= 0) {
    uint32_t count = static_cast<uint32_t>(got);
    if (count > room) {
      count = room;
      zeroEnd = size + SSND_GUARD_BYTES;
    }
    form->available = static_cast<int32_t>(unread + count);
  }
  const uint32_t filled = static_cast<uint32_t>(form->available);
  std::memset(window + filled, 0, zeroEnd - filled);

  if (got < 0) {
    // A source error: keep what is at hand, never ask the source again.
    form->refillBelow = 0;
    return -1;
  }
  return 0;
}

extern "C" uint32_t SSND_GetSizeForm(TSSND_FORM* form) {
  if (!PLAT_PrepareExportedCall()) return 0;
  if (form == nullptr || form->ops == nullptr || form->ops->size == nullptr) return 0;
  return form->ops->size(form);
}

extern "C" int SSND_UninitForm(TSSND_FORM* form) {
  if (!PLAT_PrepareExportedCall()) return -1;
  if (form == nullptr) return -1;
  std::free(form->inBuffer);
  std::free(form->outBuffer);
  form->inBuffer = nullptr;
  form->outBuffer = nullptr;
  form->readPtr = nullptr;
  form->available = 0;
  form->outFill = 0;
  // Closed once: a second call finds no operations.
  TSSND_FORMOPS* ops = form->ops;
  form->ops = nullptr;
  if (ops != nullptr && ops->close != nullptr) ops->close(form);
  return 0;
}
