#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "synth/polyphase.h"
#include "synth/synth.h"
#include "synth/synth_reference.h"

namespace {

TEST(SynthWindow, SampleConversionTruncatesAndClamps) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double sum;
    int32_t pcm;
  } cases[] = {
      {0.0, 0},           {0.9, 0},         {-0.9, 0},
      {-1.5, -1},         {1.5, 1},         {32766.99, 32766},
      {32767.5, 32767},   {40000.0, 32767}, {-32768.7, -32768},
      {-40000.0, -32768}, {1e30, 32767},    {-1e30, -32768},
      {inf, 32767},       {-inf, -32768},   {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SYN_ToPcm16(c.sum), c.pcm) << "sum " << c.sum;
}

TEST(SynthWindow, EightBitConversion) {
  for (int32_t v = -256; v <= -1; ++v) ASSERT_EQ(SYN_ToPcm8(v), 127) << v;
  for (int32_t v = 0; v <= 255; ++v) ASSERT_EQ(SYN_ToPcm8(v), 128) << v;
  const struct {
    int32_t pcm16;
    int pcm8;
  } cases[] = {{-32768, 0}, {-32767, 0}, {-32513, 0},  {-32512, 1},
               {-257, 126}, {256, 129},  {32512, 255}, {32767, 255}};
  for (const auto& c : cases) EXPECT_EQ(SYN_ToPcm8(c.pcm16), c.pcm8) << c.pcm16;
}

typedef void (*WindowRoutine)(const float*, int32_t, uint8_t*);

struct WindowCase {
  const char* name;
  WindowRoutine routine;
  int n;
  int bytes;  // bytes per sample
  int step;   // bytes from one sample to the next
};

const WindowCase kWindowCases[] = {
    {"32 16-bit", SYN_Window32<SYN_PCM16>, 32, 2, 2},
    {"32 16-bit every second", SYN_Window32<SYN_PCM16_EVERY_SECOND>, 32, 2, 4},
    {"32 8-bit", SYN_Window32<SYN_PCM8>, 32, 1, 1},
    {"32 8-bit every second", SYN_Window32<SYN_PCM8_EVERY_SECOND>, 32, 1, 2},
    {"16 16-bit", SYN_Window16<SYN_PCM16>, 16, 2, 2},
    {"16 16-bit every second", SYN_Window16<SYN_PCM16_EVERY_SECOND>, 16, 2, 4},
    {"16 8-bit", SYN_Window16<SYN_PCM8>, 16, 1, 1},
    {"16 8-bit every second", SYN_Window16<SYN_PCM8_EVERY_SECOND>, 16, 1, 2},
    {"8 16-bit", SYN_Window8<SYN_PCM16>, 8, 2, 2},
    {"8 16-bit every second", SYN_Window8<SYN_PCM16_EVERY_SECOND>, 8, 2, 4},
    {"8 8-bit", SYN_Window8<SYN_PCM8>, 8, 1, 1},
    {"8 8-bit every second", SYN_Window8<SYN_PCM8_EVERY_SECOND>, 8, 1, 2},
};

const uint8_t kCanary = 0xA5;

// Runs one windowing routine into a buffer of fill bytes with canaries after the block; checks
// that the canaries and, for the every-second forms, the other channel's bytes are untouched,
// and returns the N samples as 16-bit values (8-bit samples are returned unconverted).
std::vector<int32_t> RunWindow(const WindowCase& c, const std::vector<float>& ring, int32_t offset) {
  const size_t block = static_cast<size_t>(c.n) * c.step;
  std::vector<uint8_t> out(block + 16, kCanary);
  c.routine(ring.data(), offset, out.data());
  for (size_t i = block; i < out.size(); ++i)
    EXPECT_EQ(out[i], kCanary) << c.name << ": byte " << i << " after the block";
  std::vector<int32_t> samples(c.n);
  for (int i = 0; i < c.n; ++i) {
    const uint8_t* p = out.data() + static_cast<size_t>(i) * c.step;
    samples[i] = c.bytes == 2 ? static_cast<int16_t>(p[0] | p[1] << 8) : p[0];
    for (int g = c.bytes; g < c.step; ++g) EXPECT_EQ(p[g], kCanary) << c.name << ": gap byte of sample " << i;
  }
  return samples;
}

// The windowing sums exactly as written, indices taken modulo 16N, terms in order t = 0..7.
double DirectWindowSum(const std::vector<float>& v, int n, int32_t o, int sample) {
  const int r = 16 * n;
  const int h = n / 2;
  const int q = 32 / n;
  auto at = [&](int index) { return static_cast<double>(v[index % r]); };
  auto wa = [](int p, int t) { return static_cast<double>(synthWindow[16 * p + 2 * t]); };
  auto wb = [](int p, int t) { return static_cast<double>(synthWindow[16 * p + 2 * t + 1]); };
  double y = 0.0;
  if (sample < h) {
    const int j = sample;
    for (int t = 0; t < 8; ++t) {
      y += at(o + h + j + 2 * n * t) * wa(q * j, t);
      y -= at(o + 3 * h - j + 2 * n * t) * wb(q * j, t);
    }
  } else if (sample == h) {
    for (int t = 0; t < 8; ++t) y += at(o + n + 2 * n * t) * static_cast<double>(synthWindow[256 + t]);
  } else {
    const int k = sample - h;
    for (int t = 0; t < 8; ++t) {
      y += at(o + n - k + 2 * n * t) * wb(16 - q * k, 7 - t);
      y += at(o + n + k + 2 * n * t) * wa(16 - q * k, 7 - t);
    }
  }
  return y;
}

int32_t Expected(const WindowCase& c, double sum) {
  const int32_t pcm = SYN_ToPcm16(sum);
  return c.bytes == 2 ? pcm : SYN_ToPcm8(pcm);
}

// Every path sums full and half rate in single precision, quarter rate in double precision
// exactly as the direct form does.
bool SingleSums(const WindowCase& c) { return c.n != 8; }

// Random rings at every offset against the direct sums, on every path. In double precision the
// terms are exact products and each sum takes them in the same order, so those samples must agree
// bit for bit. The single-precision sums may land on the other side of a whole number: within
// one step of the direct sample, and on at least 99 % of the samples equal to it. The ring is
// exactly 16N values long, so any index that escapes it is an overrun in the sanitizer build.
TEST(SynthWindow, EveryVariantMatchesDirectSums) {
  for (SYN_Path path : AvailablePaths()) {
    PathScope scope(path);
    for (const WindowCase& c : kWindowCases) {
      std::mt19937 rng(3);
      std::uniform_real_distribution<float> value(-6000.0f, 6000.0f);
      std::vector<float> ring(16 * c.n);
      int32_t samples = 0;
      int32_t differ = 0;
      for (int32_t round = 0; round < 40; ++round) {
        for (int32_t slot = 0; slot < 16; ++slot) {
          for (float& x : ring) x = value(rng);
          const int32_t o = slot * c.n;
          const std::vector<int32_t> got = RunWindow(c, ring, o);
          for (int i = 0; i < c.n; ++i) {
            const int32_t want = Expected(c, DirectWindowSum(ring, c.n, o, i));
            ++samples;
            differ += got[i] != want;
            if (SingleSums(c)) {
              ASSERT_LE(std::abs(got[i] - want), 1)
                  << PathName(path) << ", " << c.name << ", offset " << o << ", sample " << i;
            } else {
              ASSERT_EQ(got[i], want) << PathName(path) << ", " << c.name << ", offset " << o << ", sample " << i;
            }
          }
        }
      }
      EXPECT_LE(differ, samples / 100) << PathName(path) << ", " << c.name;
    }
  }
}

// Music-like rings, a sum of a few sines at full scale: the single-precision sums against the
// direct double-precision ones, on every sample of every variant summed that way, on every path.
// The converter's output is to stay within one step of the double-precision output on 99.9 % of
// its samples, with an RMS difference of at most 0.05; here every sample is within one step and
// the RMS difference is held to the same bound.
TEST(SynthWindow, SingleSumsStayWithinOneStepOfTheDoubleSums) {
  for (SYN_Path path : AvailablePaths()) {
    PathScope scope(path);
    for (const WindowCase& c : kWindowCases) {
      if (!SingleSums(c)) continue;
      std::vector<float> ring(16 * c.n);
      int64_t samples = 0;
      int64_t squares = 0;
      for (int32_t slot = 0; slot < 256; ++slot) {
        for (size_t k = 0; k < ring.size(); ++k) {
          const double t = static_cast<double>(k + ring.size() * slot);
          ring[k] = static_cast<float>(9000.0 * std::sin(0.0123 * t) + 5000.0 * std::sin(0.347 * t + 1.0) +
                                       2500.0 * std::sin(1.91 * t + 2.0));
        }
        const int32_t o = (slot % 16) * c.n;
        const std::vector<int32_t> got = RunWindow(c, ring, o);
        for (int i = 0; i < c.n; ++i) {
          const int32_t d = std::abs(got[i] - Expected(c, DirectWindowSum(ring, c.n, o, i)));
          ASSERT_LE(d, 1) << PathName(path) << ", " << c.name << ", slot " << slot << ", sample " << i;
          squares += d * d;
          ++samples;
        }
      }
      EXPECT_LE(std::sqrt(static_cast<double>(squares) / static_cast<double>(samples)), 0.05)
          << PathName(path) << ", " << c.name;
    }
  }
}

// Both paths follow one arithmetic, so every variant gives the same bytes on both, whatever the
// ring holds: ordinary values, music-like ones, values near a sum's rounding boundaries, values
// too small for a normal single-precision product, and infinite, NaN and huge ones.
TEST(SynthWindow, BothPathsGiveTheSameBits) {
  if (SYN_BestPath() != SYN_PATH_AVX2) GTEST_SKIP() << "this processor has no AVX2";
  const float specials[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), 3e38f, -3e38f, 1e9f};
  enum Fill { kUniform, kMusic, kWholeSums, kTiny, kSpecial };
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> value(-32768.0f, 32768.0f);
  std::uniform_real_distribution<float> tiny(-1e-36f, 1e-36f);
  std::uniform_int_distribution<int> pick(0, 5);
  for (const WindowCase& c : kWindowCases) {
    std::vector<float> ring(16 * c.n);
    std::uniform_int_distribution<int> where(0, 16 * c.n - 1);
    for (Fill fill : {kUniform, kMusic, kWholeSums, kTiny, kSpecial}) {
      for (int32_t slot = 0; slot < 64; ++slot) {
        for (size_t k = 0; k < ring.size(); ++k) {
          const double t = static_cast<double>(k + ring.size() * slot);
          switch (fill) {
            case kMusic:
              ring[k] = static_cast<float>(20000.0 * std::sin(0.031 * t) + 9000.0 * std::sin(0.77 * t));
              break;
            case kWholeSums:  // whole numbers: many sums lie on or next to one
              ring[k] = static_cast<float>(static_cast<int>(value(rng)) / 64 * 64);
              break;
            case kTiny:
              ring[k] = tiny(rng);
              break;
            default:
              ring[k] = value(rng);
          }
        }
        if (fill == kSpecial) {
          for (int k = 0; k < 3; ++k) ring[where(rng)] = specials[pick(rng)];
        }
        const int32_t o = (slot % 16) * c.n;
        std::vector<int32_t> plain;
        std::vector<int32_t> fast;
        {
          PathScope scope(SYN_PATH_BASELINE);
          plain = RunWindow(c, ring, o);
        }
        {
          PathScope scope(SYN_PATH_AVX2);
          fast = RunWindow(c, ring, o);
        }
        ASSERT_EQ(plain, fast) << c.name << ", fill " << fill << ", slot " << slot;
      }
    }
  }
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The four-lane fused multiply-add of x86 processors without AVX2 on four operands each, or
// nothing where the build has none.
std::vector<float> FusedFour(const float* a, const float* b, const float* c) {
#if defined(__SSE2__)
  alignas(16) float out[4];
  _mm_store_ps(out, SYN_FusedMultiplyAdd4(_mm_loadu_ps(a), _mm_loadu_ps(b), _mm_loadu_ps(c)));
  return std::vector<float>(out, out + 4);
#else
  (void)a, (void)b, (void)c;
  return {};
#endif
}

// The fused multiply-add of the single-precision sums rounds a b + c once, as the instruction
// does, on any processor. Chosen cases whose exact value lies just beside a halfway point
// between two single-precision values, so that rounding the double-precision sum first would
// land on the halfway point and then on the wrong side: (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24 is
// halfway between 1 + 2^-11 and 1 + 2^-11 + 2^-23. Then random operands of every magnitude
// against the C library's fused multiply-add, and operands that are infinite or NaN; the
// four-lane form of x86 processors without AVX2 on the same operands.
TEST(SynthWindow, FusedMultiplyAddRoundsOnce) {
  const float root = 1.0f + std::ldexp(1.0f, -12);
  const float lower = 1.0f + std::ldexp(1.0f, -11);
  const float upper = lower + std::ldexp(1.0f, -23);
  const float nudge = std::ldexp(1.0f, -70);
  const struct {
    float a, b, c, want;
  } cases[] = {
      {root, root, nudge, upper}, {root, root, -nudge, lower}, {-root, root, -nudge, -upper},
      {-root, root, nudge, -lower}, {root, root, 0.0f, lower}, {root, -root, 0.0f, -lower},
      {1.5f, 2.0f, -3.0f, 0.0f},
      {std::ldexp(1.0f, -100), std::ldexp(1.0f, -40), 0.0f, std::ldexp(1.0f, -140)},
      {1e38f, 1e38f, 0.0f, std::numeric_limits<float>::infinity()},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(SYN_FusedMultiplyAdd(k.a, k.b, k.c), k.want) << std::hexfloat << k.a << " * " << k.b << " + " << k.c;
    // Each case in every lane of the four-lane form, beside three others.
    for (int lane = 0; lane < 4; ++lane) {
      float x[3][4] = {{1.5f, -2.0f, 3.0f, 0.25f}, {2.0f, 0.5f, -1.0f, 8.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
      x[0][lane] = k.a;
      x[1][lane] = k.b;
      x[2][lane] = k.c;
      const std::vector<float> got = FusedFour(x[0], x[1], x[2]);
      if (got.empty()) break;
      for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(SameBits(got[i], SYN_FusedMultiplyAdd(x[0][i], x[1][i], x[2][i])))
            << std::hexfloat << "four lanes, lane " << i << ": " << x[0][i] << " * " << x[1][i] << " + " << x[2][i];
      }
    }
  }

  std::mt19937 rng(23);
  std::uniform_int_distribution<uint32_t> bits;
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_real_distribution<float> mantissa(-2.0f, 2.0f);
  std::uniform_int_distribution<int> shortMantissa(-4096, 4096);
  for (int round = 0; round < 50000; ++round) {
    float x[3][4];
    for (int lane = 0; lane < 4; ++lane) {
      for (int k = 0; k < 3; ++k) {
        float& v = x[k][lane];
        switch (round % 3) {
          case 0: {  // any bit pattern: every magnitude, subnormal values, infinite values and NaN
            const uint32_t b = bits(rng);
            std::memcpy(&v, &b, sizeof v);
            break;
          }
          case 1:  // products and addends of nearby magnitudes, where the sums cancel and round
            v = std::ldexp(mantissa(rng), exponent(rng) / 4);
            break;
          default:  // few significant bits: exact sums with the trailing zeros of a halfway point
            v = std::ldexp(static_cast<float>(shortMantissa(rng)), exponent(rng));
        }
      }
    }
    const std::vector<float> four = FusedFour(x[0], x[1], x[2]);
    for (int lane = 0; lane < 4; ++lane) {
      const float a = x[0][lane];
      const float b = x[1][lane];
      const float c = x[2][lane];
      const float got = SYN_FusedMultiplyAdd(a, b, c);
      const float want = std::fma(a, b, c);
      if (std::isnan(want)) {
        ASSERT_TRUE(std::isnan(got)) << a << " * " << b << " + " << c;
      } else {
        ASSERT_TRUE(SameBits(got, want)) << std::hexfloat << a << " * " << b << " + " << c << ": " << got << ", not " << want;
      }
      if (!four.empty()) {
        ASSERT_TRUE(std::isnan(want) ? std::isnan(four[lane]) : SameBits(four[lane], want))
            << std::hexfloat << "four lanes: " << a << " * " << b << " + " << c << ": " << four[lane] << ", not " << want;
      }
    }
  }
}

// Rings with infinite, NaN and huge values (only a damaged stream gets them there) among
// ordinary ones: every path converts each sum as SYN_ToPcm16 does, so NaN sums give 0 and
// infinite or huge ones the clamped extremes. Single-precision sums of ordinary values may be one
// step off (see above), and one whose terms leave the single-precision range may become infinite
// or NaN, so a clamped extreme or silence.
TEST(SynthWindow, NonFiniteSumsConvertAsTheScalarForm) {
  const float specials[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), 3e38f, -3e38f, 1e9f};
  for (SYN_Path path : AvailablePaths()) {
    PathScope scope(path);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(-6000.0f, 6000.0f);
    std::uniform_int_distribution<int> pick(0, 5);
    for (const WindowCase& c : kWindowCases) {
      std::vector<float> ring(16 * c.n);
      std::uniform_int_distribution<int> where(0, 16 * c.n - 1);
      for (int32_t slot = 0; slot < 16; ++slot) {
        for (float& x : ring) x = value(rng);
        for (int k = 0; k < 3; ++k) ring[where(rng)] = specials[pick(rng)];
        const int32_t o = slot * c.n;
        const std::vector<int32_t> got = RunWindow(c, ring, o);
        bool huge = false;  // a finite value whose products may leave the single-precision range
        for (float x : ring) huge = huge || (std::isfinite(x) && std::fabs(x) > 1e30f);
        for (int i = 0; i < c.n; ++i) {
          const double sum = DirectWindowSum(ring, c.n, o, i);
          const int32_t want = Expected(c, sum);
          if (!SingleSums(c)) {
            ASSERT_EQ(got[i], want) << PathName(path) << ", " << c.name << ", offset " << o << ", sample " << i;
          } else if (!huge) {
            ASSERT_LE(std::abs(got[i] - want), 1)
                << PathName(path) << ", " << c.name << ", offset " << o << ", sample " << i;
          } else {
            const bool extreme = got[i] == Expected(c, 40000.0) || got[i] == Expected(c, -40000.0);
            ASSERT_TRUE(std::abs(got[i] - want) <= 1 || got[i] == Expected(c, 0.0) || extreme)
                << PathName(path) << ", " << c.name << ", offset " << o << ", sample " << i;
          }
        }
      }
    }
  }
}

// A two-channel output hands the second channel's routine a pointer two bytes into the frame, so
// its last sample ends the frame: a buffer that ends right after the last sample must do (the
// sanitizer build catches any access past it), and the other channel's bytes keep their values.
// Regression: the AVX2 path's every-second form once ended with a blended 16-byte store that
// read and wrote two bytes past the frame.
TEST(SynthWindow, Regression_NothingAfterTheLastSampleIsTouched) {
  for (SYN_Path path : AvailablePaths()) {
    PathScope scope(path);
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> value(-6000.0f, 6000.0f);
    for (const WindowCase& c : kWindowCases) {
      std::vector<float> ring(16 * c.n);
      for (float& x : ring) x = value(rng);
      const size_t end = static_cast<size_t>(c.n - 1) * c.step + c.bytes;
      std::vector<uint8_t> out(end, kCanary);
      c.routine(ring.data(), 0, out.data());
      const std::vector<int32_t> want = RunWindow(c, ring, 0);
      for (int i = 0; i < c.n; ++i) {
        const uint8_t* p = out.data() + static_cast<size_t>(i) * c.step;
        const int32_t got = c.bytes == 2 ? static_cast<int16_t>(p[0] | p[1] << 8) : p[0];
        ASSERT_EQ(got, want[i]) << PathName(path) << ", " << c.name << ", sample " << i;
        for (int g = c.bytes; g < c.step && i + 1 < c.n; ++g) {
          ASSERT_EQ(p[g], kCanary) << PathName(path) << ", " << c.name << ": gap byte of sample " << i;
        }
      }
    }
  }
}

// One non-zero ring value drives chosen window sums: at the newest-but-one result's value 0 only
// the middle sample sees it, weighted by WM(0).
TEST(SynthWindow, ChosenSumsAreTruncatedAndClamped) {
  const struct {
    double sum;
    int32_t pcm16;
    int pcm8;
  } cases[] = {{0.0, 0, 128},         {0.9, 0, 128},         {-0.9, 0, 128},   {-1.5, -1, 127},
               {40000.0, 32767, 255}, {-40000.0, -32768, 0}, {300.0, 300, 129}};
  for (SYN_Path path : AvailablePaths()) {
    PathScope scope(path);
    const double wm0 = synthWindow[256];
    for (const WindowCase& c : kWindowCases) {
      for (const auto& s : cases) {
        for (int32_t slot : {0, 7, 15}) {
          std::vector<float> ring(16 * c.n, 0.0f);
          const int32_t o = slot * c.n;
          ring[(o + c.n) % (16 * c.n)] = static_cast<float>(s.sum / wm0);
          const std::vector<int32_t> got = RunWindow(c, ring, o);
          const int32_t silent = c.bytes == 2 ? 0 : 128;
          const int32_t want = c.bytes == 2 ? s.pcm16 : s.pcm8;
          for (int i = 0; i < c.n; ++i) {
            ASSERT_EQ(got[i], i == c.n / 2 ? want : silent)
                << PathName(path) << ", " << c.name << ", sum " << s.sum << ", sample " << i;
          }
        }
      }
    }
  }
}

// An offset that breaks the invariant (not a multiple of N, beyond the ring, negative) is taken
// as the offset below it within the ring: reads stay inside the 16N values.
TEST(SynthWindow, StrayOffsetStaysInsideTheRing) {
  for (SYN_Path path : AvailablePaths()) {
    PathScope scope(path);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (const WindowCase& c : kWindowCases) {
      std::vector<float> ring(16 * c.n);
      for (float& x : ring) x = value(rng);
      const int32_t r = 16 * c.n;
      for (int32_t stray : {c.n + 1, r - 1, r, 3 * r + c.n, -c.n, -1}) {
        const int32_t reduced = stray & (r - c.n);
        EXPECT_EQ(RunWindow(c, ring, stray), RunWindow(c, ring, reduced))
            << PathName(path) << ", " << c.name << ", offset " << stray;
      }
    }
  }
}

}  // namespace
