/*
 * Runs an outside program with its output sent to a file, reads 16-bit samples back out of WAV
 * bytes, and low-pass filters a channel of doubles. The functions share no state; a caller passes
 * one's result to the next. Failures come back as an empty string, false or an empty vector, so a
 * caller has to test for them.
 */
#include "streams/peer_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

std::string FindOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  size_t begin = 0;
  // With "/a:/b" begin goes 0, 3, 6 and the loop ends past the size of 5.
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(begin, end - begin) + "/" + program;
    // An empty entry would turn into a path at the root, so it is skipped.
    if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return "";
}

bool RunToFile(const std::string& program, std::vector<std::string> arguments,
               const std::string& outPath) {
  // The pointers reach into name and arguments, which must stay unchanged until execv.
  std::vector<char*> argv;
  std::string name = program;
  argv.push_back(&name[0]);
  for (std::string& a : arguments) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    // _exit leaves alone the stdio buffers copied by fork; exit would flush them a second time.
    if (out < 0 || null < 0) _exit(120);
    dup2(out, 1);
    dup2(null, 2);
    execv(name.c_str(), argv.data());
    _exit(121);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    // Each term is ((x/2)^k / k!)^2, built from the one before: for x = 2 they run 1, 1, 0.25.
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

std::vector<int16_t> WavSamples16(const std::vector<uint8_t>& wav) {
  if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 ||
      std::memcmp(wav.data() + 8, "WAVE", 4) != 0)
    return {};
  bool pcm16 = false;
  size_t at = 12;
  while (at + 8 <= wav.size()) {
    const uint8_t* chunk = wav.data() + at;
    const size_t size = Le32(chunk + 4);
    const size_t body = at + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && body + 16 <= wav.size())
      pcm16 = (chunk[8] | chunk[9] << 8) == 1 && (chunk[22] | chunk[23] << 8) == 16;
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (!pcm16) return {};
      // A writer that could not seek back leaves the size open; take what is there.
      const size_t count = (size < wav.size() - body ? size : wav.size() - body) / 2;
      std::vector<int16_t> out(count);
      for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(wav[body + 2 * i] | wav[body + 2 * i + 1] << 8);
      return out;
    }
    // Subtracting cannot wrap, as the loop condition keeps body within the file.
    if (size > wav.size() - body) return {};
    // Chunks start on even offsets: a body of 5 bytes at 20 puts the next chunk at 26.
    at = body + size + (size & 1);
  }
  return {};
}

std::vector<double> LowPass(const std::vector<double>& x, double pass, double stop) {
  const double pi = std::acos(-1.0);
  const double width = (stop - pass) * pi;  // transition width in radians per sample
  // Kaiser's length estimate for 90 dB, halved. Edges 0.4 and 0.5 give 57.1, so half is 58 and the
  // filter has 117 taps; stop must lie above pass.
  const int half = static_cast<int>(std::ceil((90.0 - 8.0) / (2.285 * width) / 2));
  const double beta = 0.1102 * (90.0 - 8.7);
  const double cutoff = (pass + stop) / 2;  // as a fraction of Nyquist
  std::vector<double> h(2 * half + 1);
  for (int n = -half; n <= half; ++n) {
    const double t = static_cast<double>(n);
    const double sinc = n == 0 ? cutoff : std::sin(pi * cutoff * t) / (pi * t);
    const double r = t / half;
    h[n + half] = sinc * BesselI0(beta * std::sqrt(1 - r * r)) / BesselI0(beta);
  }
  std::vector<double> y;
  // y[0] belongs to x[half]. With half 58, 200 samples give 84, and fewer than 117 give none.
  for (size_t i = half; i + half < x.size(); ++i) {
    double acc = 0;
    for (int k = -half; k <= half; ++k) acc += h[k + half] * x[i + k];
    y.push_back(acc);
  }
  return y;
}
