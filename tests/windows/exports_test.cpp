// Another program's view of sarvelin.exe: it loads the converter with LoadLibraryA, takes the
// seven exported functions by their plain names with GetProcAddress, and converts between file
// objects of its own kind. The same conversions through the library linked into this program
// are the reference.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "file/vyrfile.h"
#include "ssnd/ssnd.h"
#include "support/test_support.h"

namespace {

// A file kind of the caller's: a byte vector with a position, as another program would write
// it against the VyrFile interface.
class CallerFile : public VyrFile {
 public:
  explicit CallerFile(std::vector<uint8_t> content) : VyrFile(0), bytes(std::move(content)) {}
  // The destructor is private, so a CallerFile can live only on the heap and ends only through
  // this call. Any pointer to it, and its bytes, are gone afterwards.
  void Release() override { delete this; }
  VyrFile* Buffered(int32_t) override { return this; }
  uint32_t Read(void* buffer, uint32_t count) override {
    // position never passes bytes.size(), because Seek clamps it and Write grows the vector first,
    // so this unsigned subtraction cannot wrap. A read near the end is short, and one at the end
    // returns 0.
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(bytes.size()) - position);
    std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    return n;
  }
  uint32_t Write(const void* buffer, uint32_t count) override {
    // The vector grows only by what reaches past its end. After a Seek back, a write replaces
    // bytes in place and keeps those behind it.
    if (position + count > bytes.size()) bytes.resize(position + count);
    std::memcpy(bytes.data() + position, buffer, count);
    position += count;
    return count;
  }
  uint32_t Tell() override { return position; }
  uint32_t Seek(int32_t offset, int32_t origin) override {
    // Origin 0 counts from the start, 1 from the current position, and any other value from the
    // end. The sum is taken in 64 bits so that a negative offset goes below zero instead of
    // wrapping; Seek(-10, 0) then clamps to 0.
    const int64_t base = origin == 0 ? 0 : origin == 1 ? position : static_cast<int64_t>(bytes.size());
    position = static_cast<uint32_t>(
        std::clamp<int64_t>(base + offset, 0, static_cast<int64_t>(bytes.size())));
    return position;
  }
  // The pointer holds only until a Write makes the vector reallocate.
  const uint8_t* Data() override { return bytes.data(); }

  std::vector<uint8_t> bytes;

 private:
  ~CallerFile() override = default;
  uint32_t position = 0;
};

// The pointer types are taken from the library's own declarations, so one table can hold either
// the program's exports or the linked functions, and Convert runs the same code over both.
struct TExports {
  decltype(&SSND_InitForm) initForm;
  decltype(&SSND_RefillForm) refillForm;
  decltype(&SSND_GetSizeForm) getSizeForm;
  decltype(&SSND_UninitForm) uninitForm;
  decltype(&SSND_PrepareMPG) prepare;
  decltype(&SSND_PollMPG) poll;
  decltype(&SSND_FreeMPG) free;
};

std::string Absolute(const char* path) {
  char full[MAX_PATH * 4];
  // The call returns 0 on failure and the needed size when the buffer is too small. Only a length
  // below the buffer's size means that full holds the path; otherwise the path is used as given.
  const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  return length > 0 && length < sizeof full ? std::string(full, length) : std::string(path);
}

template <typename F>
F Take(HMODULE module, const char* name) {
  // A name that is not exported gives a null pointer here, which
  // AllSevenAreFoundInTheProgramsImage reports.
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A WAV image made through the given functions, from the fixture, with these flags.
std::vector<uint8_t> Convert(const TExports& f, const std::vector<uint8_t>& stream, int flags) {
  CallerFile* input = new CallerFile(stream);
  CallerFile* output = new CallerFile({});
  std::vector<uint8_t> image;
  if (f.prepare(input, output, 0, flags, 60000) == 0) {
    int passes = 0;
    // poll returns 0 while there is more to do. The pass limit ends a conversion that never
    // finishes, so the test fails on the image instead of hanging.
    while (f.poll() == 0 && ++passes < 100000) {
    }
  }
  // Called after a failed prepare too, which the exports answer with 0.
  f.free();
  // The copy must come before Release, which deletes the object that owns the bytes.
  image = output->bytes;
  input->Release();
  output->Release();
  return image;
}

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  // Little-endian: 44 AC 00 00 reads as 0xAC44, which is 44100. Each byte is widened to unsigned
  // before the shift, so a high top byte cannot shift into the sign of an int. The caller makes
  // sure that at + 3 is inside the vector.
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}
uint32_t Get16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8;
}

class Exports : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    module = LoadLibraryA(Absolute(SARVELIN_EXE).c_str());
    if (module == nullptr) return;
    exe.initForm = Take<decltype(exe.initForm)>(module, "SSND_InitForm");
    exe.refillForm = Take<decltype(exe.refillForm)>(module, "SSND_RefillForm");
    exe.getSizeForm = Take<decltype(exe.getSizeForm)>(module, "SSND_GetSizeForm");
    exe.uninitForm = Take<decltype(exe.uninitForm)>(module, "SSND_UninitForm");
    exe.prepare = Take<decltype(exe.prepare)>(module, "SSND_PrepareMPG");
    exe.poll = Take<decltype(exe.poll)>(module, "SSND_PollMPG");
    exe.free = Take<decltype(exe.free)>(module, "SSND_FreeMPG");
  }
  static void TearDownTestSuite() {
    if (module != nullptr) FreeLibrary(module);
    module = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so the null pointers left by a failed load are
    // never called.
    ASSERT_NE(module, nullptr) << "LoadLibraryA failed: " << SARVELIN_EXE;
    fixture = ReadFileBytes(SARVELIN_SOURCE_DIR "/tests/data/tone.mp2");
    ASSERT_FALSE(fixture.empty());
  }

  static HMODULE module;
  // Shared by all tests of the suite and usable only while module stays loaded.
  static TExports exe;
  std::vector<uint8_t> fixture;
};

HMODULE Exports::module = nullptr;
TExports Exports::exe = {};

TEST_F(Exports, AllSevenAreFoundInTheProgramsImage) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      reinterpret_cast<const uint8_t*>(module) + dos->e_lfanew);
  // A module handle is the address the image is mapped at, so the image covers SizeOfImage bytes
  // from there.
  const uintptr_t begin = reinterpret_cast<uintptr_t>(module);
  const uintptr_t end = begin + nt->OptionalHeader.SizeOfImage;
  const void* functions[] = {
      reinterpret_cast<const void*>(exe.initForm), reinterpret_cast<const void*>(exe.refillForm),
      reinterpret_cast<const void*>(exe.getSizeForm), reinterpret_cast<const void*>(exe.uninitForm),
      reinterpret_cast<const void*>(exe.prepare), reinterpret_cast<const void*>(exe.poll),
      reinterpret_cast<const void*>(exe.free),
  };
  for (const void* function : functions) {
    ASSERT_NE(function, nullptr);
    const uintptr_t at = reinterpret_cast<uintptr_t>(function);
    EXPECT_TRUE(at >= begin && at < end) << "not the program's own function";
  }
  // Different addresses show that the later comparisons are between two copies of the code, not
  // one copy with itself.
  EXPECT_NE(reinterpret_cast<const void*>(exe.prepare), reinterpret_cast<const void*>(&SSND_PrepareMPG));
}

TEST_F(Exports, TheInputWindowOverACallersFile) {
  std::vector<uint8_t> content(5000);
  // The step of 7 is odd, so the pattern repeats only every 256 bytes, and data taken from a
  // slightly wrong offset does not match.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7 + 3);
  CallerFile* source = new CallerFile(content);
  TSSND_FORM form;
  // Filled with junk so that a checked field which initForm leaves unset does not pass as a zero.
  std::memset(&form, 0xA5, sizeof form);
  ASSERT_EQ(exe.initForm(&form, source, 1000, 60000), 0);
  EXPECT_EQ(form.bufferSize, 60000u);
  EXPECT_EQ(form.outLimit, 55000);
  // The size is that of the whole file, although the window starts at 1000; the refill then
  // delivers the remaining 4000 bytes.
  EXPECT_EQ(exe.getSizeForm(&form), 5000u);
  ASSERT_EQ(exe.refillForm(&form), 0);
  ASSERT_EQ(form.available, 4000);
  ASSERT_EQ(form.readPtr, form.inBuffer);
  EXPECT_TRUE(std::equal(content.begin() + 1000, content.end(), form.readPtr));
  EXPECT_EQ(source->Tell(), 5000u);
  EXPECT_EQ(exe.uninitForm(&form), 0);
  EXPECT_EQ(form.inBuffer, nullptr);
  EXPECT_EQ(form.outBuffer, nullptr);
  EXPECT_EQ(exe.initForm(nullptr, source, 0, 60000), -1);
  EXPECT_EQ(exe.refillForm(nullptr), -1);
  EXPECT_EQ(exe.uninitForm(nullptr), -1);
  source->Release();
}

// Two output configurations: what the command line gives (16-bit, both channels, full rate),
// and 8-bit samples of the left channel at half the rate.
TEST_F(Exports, ConvertsAsTheLinkedLibraryDoes) {
  const TExports linked = {SSND_InitForm, SSND_RefillForm, SSND_GetSizeForm, SSND_UninitForm,
                           SSND_PrepareMPG, SSND_PollMPG, SSND_FreeMPG};
  // 39 frames of 1152 samples at 4 bytes (two channels of 16 bits) make 179712 bytes. Half the
  // rate leaves 576 samples a frame at one byte each, 22464 in all.
  const struct {
    int flags;
    uint32_t channels, rate, bits, dataBytes;
  } cases[] = {
      {0x000, 2, 44100, 16, 39 * 1152 * 4},
      {0x221, 1, 22050, 8, 39 * 576},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    const std::vector<uint8_t> image = Convert(exe, fixture, c.flags);
    // Fatal, because the header reads below index into the image.
    ASSERT_EQ(image.size(), 44u + c.dataBytes);
    EXPECT_EQ(0, std::memcmp(image.data(), "RIFF", 4));
    EXPECT_EQ(Get16(image, 22), c.channels);
    EXPECT_EQ(Get32(image, 24), c.rate);
    EXPECT_EQ(Get16(image, 34), c.bits);
    EXPECT_EQ(Get32(image, 28), c.rate * c.channels * c.bits / 8);
    EXPECT_EQ(Get32(image, 40), c.dataBytes);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data.
    EXPECT_EQ(Get32(image, 4), c.dataBytes + 36);
    EXPECT_EQ(image, Convert(linked, fixture, c.flags));
  }
  // A stream the decoder does not take fails in the exe as in the library.
  CallerFile* input = new CallerFile(std::vector<uint8_t>(5000, 0));
  CallerFile* output = new CallerFile({});
  EXPECT_EQ(exe.prepare(input, output, 0, 0, 60000), -1);
  EXPECT_EQ(exe.poll(), -1);
  EXPECT_EQ(exe.free(), 0);
  input->Release();
  output->Release();
}

// Two threads convert through the program's exports at once, each its own stream with its own
// flags, many times over: every image is what the same conversion alone gives. A thread that ends
// with its conversion open leaves nothing to the thread after it.
TEST_F(Exports, TwoThreadsConvertAtOnce) {
  const std::vector<uint8_t> joint = ReadFileBytes(SARVELIN_SOURCE_DIR "/tests/data/joint_44k.mp3");
  ASSERT_FALSE(joint.empty());
  const std::vector<uint8_t> toneAlone = Convert(exe, fixture, 0x221);
  const std::vector<uint8_t> jointAlone = Convert(exe, joint, 0);
  // Two failed conversions would also compare equal, so the references must hold samples.
  ASSERT_GT(toneAlone.size(), 44u);
  ASSERT_GT(jointAlone.size(), 44u);

  // Each thread writes only its own element, and both are read after the joins, so no lock is
  // needed.
  int wrong[2] = {0, 0};
  std::thread first([&] {
    for (int i = 0; i < 20; ++i)
      if (Convert(exe, fixture, 0x221) != toneAlone) ++wrong[0];
  });
  std::thread second([&] {
    for (int i = 0; i < 20; ++i)
      if (Convert(exe, joint, 0) != jointAlone) ++wrong[1];
  });
  first.join();
  second.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);

  CallerFile* input = new CallerFile(fixture);
  CallerFile* output = new CallerFile({});
  int prepared = -1;
  std::thread leaver([&] {
    prepared = exe.prepare(input, output, 0, 0, 60000);
    // The thread ends here without calling free, so its conversion stays open.
    exe.poll();
  });
  leaver.join();
  EXPECT_EQ(prepared, 0);
  const std::vector<uint8_t> left = output->bytes;
  // Both start at the opposite of the expected answers, so a call that never stored its result
  // would fail the checks.
  int answers[2] = {0, -1};
  std::vector<uint8_t> after;
  std::thread next([&] {
    // -1 although the earlier thread's conversion was never freed: an open conversion belongs to
    // the thread that prepared it.
    answers[0] = exe.poll();
    answers[1] = exe.free();
    after = Convert(exe, joint, 0);
  });
  next.join();
  EXPECT_EQ(answers[0], -1);
  EXPECT_EQ(answers[1], 0);
  EXPECT_EQ(after, jointAlone);
  EXPECT_EQ(output->bytes, left);  // no final header for the conversion its thread left open
  input->Release();
  output->Release();
}

}  // namespace
