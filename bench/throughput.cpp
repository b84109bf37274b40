// Throughput of the library on several threads: N threads each convert a file of their own at
// the same time, against the same N conversions run one after the other on one thread, for
// N = 1, 2, 4 and 8 (or the counts of -n). Built by a configure with -DSARVELIN_BENCH=ON
// (bench/throughput in the build folder) against the shared library, as another program uses
// it; bench/throughput.sh runs it on cuts of the benchmark streams (bench/README.md).
//
//   throughput [-t TURNS] [-n N,N,...] [-f FLAGS] file...
//
// Every file is read into memory once and converted from there, into an output that keeps no
// bytes but a digest of them, so that neither the disk nor the growth of a memory file is timed.
// The threads are made once and kept, each with its conversion, as a program's pool would keep
// them. A turn times, for each N, the N conversions alone (files 1..N one after the other on the
// first thread) and at once (file i on thread i, all released together), the order of the two
// alternating from turn to turn. Printed for each N: the medians over the turns of the wall time
// at once and of the sum of the times alone, the speed-up (sum alone / wall at once, the ratio of
// the medians, with the quartiles of the single turns' ratios), the efficiency (speed-up / N)
// and how much longer a conversion takes at once than alone (mean over the N files).
//
// Every conversion must succeed and write the same bytes (the same digest and size) as the file's
// first conversion alone; otherwise the benchmark stops with the reason and exit code 1.
#include <sarvelin/ssnd.h>
#include <sarvelin/vyrfile.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBufferSize = 60000;
constexpr uint32_t kHeaderBytes = 44;

// An output that keeps the 44-byte WAV header and a digest of the bytes after it, which the
// pipeline appends in order; anything else it is asked to write marks it out of order.
class DigestFile final : public VyrFile {
 public:
  DigestFile() : VyrFile(0) {}

  void Release() override { delete this; }
  VyrFile* Buffered(int32_t) override { return this; }
  uint32_t Read(void*, uint32_t) override { return 0; }
  uint32_t Write(const void* buffer, uint32_t count) override {
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t left = count;
    while (left > 0 && position < kHeaderBytes) {  // the header, also when it is rewritten
      header[position++] = *bytes++;
      --left;
      if (position > size) size = position;
    }
    if (left == 0) return count;
    if (position != size) {
      outOfOrder = true;
      return 0;
    }
    Digest(bytes, left);
    position += left;
    size = position;
    return count;
  }
  uint32_t Tell() override { return position; }
  uint32_t Seek(int32_t offset, int32_t origin) override {
    int64_t target = origin == 0 ? 0 : origin == 1 ? position : size;
    target += offset;
    position = static_cast<uint32_t>(std::clamp<int64_t>(target, 0, size));
    return position;
  }
  const uint8_t* Data() override { return nullptr; }

  // The digest of the whole file: the data's, then the header's bytes.
  uint64_t Value() const {
    uint64_t h = hash;
    for (uint32_t i = 0; i < pending; ++i) h = (h ^ carry[i]) * kPrime;
    for (uint32_t i = 0; i < kHeaderBytes; ++i) h = (h ^ header[i]) * kPrime;
    return h ^ size;
  }
  uint32_t Size() override { return size; }
  bool OutOfOrder() const { return outOfOrder; }
  const uint8_t* Header() const { return header; }

 private:
  ~DigestFile() override = default;

  static constexpr uint64_t kPrime = 0x100000001B3ull;

  // Eight bytes a step; the bytes of a step that is not yet full wait in `carry`.
  void Digest(const uint8_t* bytes, uint32_t count) {
    while (count > 0 && pending > 0 && pending < 8) {
      carry[pending++] = *bytes++;
      --count;
    }
    if (pending == 8) {
      Mix(carry);
      pending = 0;
    }
    for (; count >= 8; bytes += 8, count -= 8) Mix(bytes);
    while (count-- > 0) carry[pending++] = *bytes++;
  }
  void Mix(const uint8_t* word) {
    uint64_t w;
    std::memcpy(&w, word, 8);
    hash = (hash ^ w) * kPrime;
    hash ^= hash >> 29;
  }

  uint8_t header[kHeaderBytes] = {};
  uint8_t carry[8] = {};
  uint32_t pending = 0;
  uint32_t position = 0;
  uint32_t size = 0;
  uint64_t hash = 0xCBF29CE484222325ull;
  bool outOfOrder = false;
};

struct Input {
  std::string name;
  std::vector<uint8_t> bytes;
  uint64_t digest = 0;  // of its first conversion, alone
  uint32_t wavBytes = 0;
};

// One conversion's outcome.
struct Result {
  double seconds = 0;
  bool ok = false;
  std::string error;
  uint64_t digest = 0;
  uint32_t wavBytes = 0;
  double soundSeconds = 0;
};

uint32_t Field(const uint8_t* bytes, int count) {
  uint32_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = v << 8 | bytes[i];
  return v;
}

// Converts `input` on the calling thread, timing from SSND_PrepareMPG to SSND_FreeMPG.
Result Convert(Input& input, int flags) {
  Result r;
  VyrFile* source =
      new VyrMemoryFile(input.bytes.data(), static_cast<uint32_t>(input.bytes.size()), 1);
  DigestFile* output = new DigestFile;
  const Clock::time_point start = Clock::now();
  const int prepared = SSND_PrepareMPG(source, output, 0, flags, kBufferSize);
  if (prepared == 0)
    while (SSND_PollMPG() == 0) {
    }
  const int freed = SSND_FreeMPG();
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (prepared != 0) {
    r.error =
        "SSND_PrepareMPG returned -1 (the input was refused, or the library did not give "
        "this thread a conversion of its own)";
  } else if (output->OutOfOrder()) {
    r.error = "the WAV data was not written in order (this benchmark's output takes it in order)";
  } else if (freed != 0) {
    r.error = "SSND_FreeMPG returned -1: the output did not take everything";
  } else {
    r.ok = true;
    r.digest = output->Value();
    r.wavBytes = output->Size();
    // Seconds of sound: the data size over the byte rate, from the final header.
    const uint32_t byteRate = Field(output->Header() + 28, 4);
    r.soundSeconds =
        byteRate > 0 ? Field(output->Header() + 40, 4) / static_cast<double>(byteRate) : 0;
  }
  output->Release();
  source->Release();
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t low = static_cast<size_t>(at);
  const size_t high = std::min(low + 1, v.size() - 1);
  return v[low] + (v[high] - v[low]) * (at - static_cast<double>(low));
}

// Threads kept for the whole run. Each job is a list of input indices that one thread converts
// one after the other; a round hands out jobs, releases the threads together and waits for all.
class Pool {
 public:
  Pool(std::vector<Input>& files, int threads, int conversionFlags)
      : inputs(files), flags(conversionFlags) {
    jobs.resize(threads);
    results.resize(threads);
    finished.resize(threads);
    for (int i = 0; i < threads; ++i) workers.emplace_back([this, i] { Work(i); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
      ++round;
    }
    wake.notify_all();
    for (std::thread& t : workers) t.join();
  }

  // Runs the jobs (jobs[i] on thread i; an empty job leaves a thread idle); returns the wall
  // time from the release to the last thread's end, and each conversion's result in `out`.
  double Run(const std::vector<std::vector<int>>& roundJobs,
             std::vector<std::vector<Result>>& out) {
    Clock::time_point released;
    {
      std::lock_guard<std::mutex> hold(lock);
      for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i] = i < roundJobs.size() ? roundJobs[i] : std::vector<int>();
        results[i].clear();
      }
      busy = 0;
      for (const auto& job : jobs) busy += job.empty() ? 0 : 1;
      released = Clock::now();
      ++round;
    }
    wake.notify_all();
    std::unique_lock<std::mutex> hold(lock);
    done.wait(hold, [this] { return busy == 0; });
    Clock::time_point last = released;
    for (size_t i = 0; i < jobs.size(); ++i)
      if (!jobs[i].empty()) last = std::max(last, finished[i]);
    out = results;
    return std::chrono::duration<double>(last - released).count();
  }

 private:
  void Work(int index) {
    uint64_t seen = 0;
    for (;;) {
      std::vector<int> job;
      {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [&] { return round != seen; });
        seen = round;
        if (stopping) return;
        job = jobs[index];
      }
      if (job.empty()) continue;
      std::vector<Result> mine;
      for (int file : job) mine.push_back(Convert(inputs[file], flags));
      const Clock::time_point end = Clock::now();
      {
        std::lock_guard<std::mutex> hold(lock);
        results[index] = std::move(mine);
        finished[index] = end;
        if (--busy == 0) done.notify_one();
      }
    }
  }

  std::vector<Input>& inputs;
  const int flags;
  std::mutex lock;
  std::condition_variable wake, done;
  uint64_t round = 0;
  bool stopping = false;
  int busy = 0;
  std::vector<std::vector<int>> jobs;
  std::vector<std::vector<Result>> results;
  std::vector<Clock::time_point> finished;
  std::vector<std::thread> workers;
};

[[noreturn]] void Stop(const std::string& why) {
  std::fprintf(stderr, "throughput: %s\n", why.c_str());
  std::exit(1);
}

// Checks a conversion against its input's first one; stops the benchmark when it differs.
void Check(const Input& input, const Result& r, const char* how) {
  if (!r.ok) Stop(input.name + " (" + how + "): " + r.error);
  if (r.digest != input.digest || r.wavBytes != input.wavBytes)
    Stop(input.name + " (" + how + "): the WAV file differs from its first conversion alone");
}

int Usage(const char* why) {
  if (why != nullptr) std::fprintf(stderr, "throughput: %s\n", why);
  std::fprintf(stderr, "usage: throughput [-t TURNS] [-n N,N,...] [-f FLAGS] file...\n");
  return 2;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  if (!(in >> a >> b >> c)) return "unknown";
  return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
  int turns = 11;
  int flags = 0;
  std::vector<int> counts = {1, 2, 4, 8};
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; arg += 2) {
    const std::string option = argv[arg];
    if (arg + 1 >= argc) return Usage("an option without its value");
    char* end = nullptr;
    if (option == "-t") {
      const long t = std::strtol(argv[arg + 1], &end, 10);
      if (*end != '\0' || t < 1 || t > 1000)
        return Usage("-t takes a number of turns from 1 to 1000");
      turns = static_cast<int>(t);
    } else if (option == "-f") {
      const long f = std::strtol(argv[arg + 1], &end, 0);
      if (*end != '\0' || f < 0 || f > 0xFFFF) return Usage("-f takes flags from 0 to 0xFFFF");
      flags = static_cast<int>(f);
    } else if (option == "-n") {
      counts.clear();
      const char* p = argv[arg + 1];
      while (*p != '\0') {
        const long n = std::strtol(p, &end, 10);
        if (end == p || n < 1 || n > 256 || (*end != ',' && *end != '\0'))
          return Usage("-n takes thread counts from 1 to 256, such as 1,2,4,8");
        counts.push_back(static_cast<int>(n));
        p = *end == ',' ? end + 1 : end;
      }
    } else {
      return Usage("unknown option");
    }
  }
  if (arg >= argc) return Usage(nullptr);

  std::vector<Input> inputs;
  for (; arg < argc; ++arg) {
    std::ifstream in(argv[arg], std::ios::binary);
    if (!in) Stop(std::string(argv[arg]) + ": cannot be read");
    Input input;
    input.name = argv[arg];
    input.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (input.bytes.empty() || input.bytes.size() > 0x7FFFFFFFu)
      Stop(input.name + ": empty or too large");
    inputs.push_back(std::move(input));
  }
  const int files = static_cast<int>(inputs.size());
  std::vector<int> usable;
  for (int n : counts) {
    if (n <= files)
      usable.push_back(n);
    else
      std::printf("N = %d left out: only %d files (each thread needs one of its own)\n", n, files);
  }
  if (usable.empty()) Stop("no thread count has enough files");
  const int most = *std::max_element(usable.begin(), usable.end());
  const unsigned cores = std::thread::hardware_concurrency();

  std::printf("Cores online: %u, load average: %s; %d turns, flags 0x%x\n", cores,
              LoadAverage().c_str(), turns, flags);
  if (cores < static_cast<unsigned>(most))
    std::printf("Note: fewer cores than the %d threads: the speed-up cannot reach N there\n", most);

  Pool pool(inputs, most, flags);
  std::vector<std::vector<Result>> results;

  // The first conversion of each file, alone on the first thread, sets what every later one
  // must write, and warms the caches and the thread's conversion.
  std::printf("\n%-40s %10s %11s %10s %10s\n", "file", "bytes", "sound (s)", "alone (s)",
              "x real time");
  for (int i = 0; i < files; ++i) {
    pool.Run({{i}}, results);
    const Result& r = results[0][0];
    if (!r.ok) Stop(inputs[i].name + " (first conversion, alone): " + r.error);
    inputs[i].digest = r.digest;
    inputs[i].wavBytes = r.wavBytes;
    std::string shown = inputs[i].name.substr(inputs[i].name.find_last_of('/') + 1);
    if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
    std::printf("%-40s %10zu %11.1f %10.3f %10.0f\n", shown.c_str(), inputs[i].bytes.size(),
                r.soundSeconds, r.seconds, r.soundSeconds / r.seconds);
  }

  struct Figures {
    std::vector<double> wall, sumAlone, ratio, slowdown;
  };
  std::vector<Figures> figures(usable.size());
  for (int turn = 0; turn < turns; ++turn) {
    for (size_t c = 0; c < usable.size(); ++c) {
      const int n = usable[c];
      std::vector<int> oneAfterAnother;
      std::vector<std::vector<int>> atOnce;
      for (int i = 0; i < n; ++i) {
        oneAfterAnother.push_back(i);
        atOnce.push_back({i});
      }
      double sumAlone = 0, wall = 0, aloneEach = 0, atOnceEach = 0;
      for (int half = 0; half < 2; ++half) {
        if ((half == 0) == (turn % 2 == 0)) {
          pool.Run({oneAfterAnother}, results);
          for (int i = 0; i < n; ++i) {
            Check(inputs[i], results[0][i], "alone");
            sumAlone += results[0][i].seconds;
          }
          aloneEach = sumAlone / n;
        } else {
          wall = pool.Run(atOnce, results);
          const std::string how = "at once on " + std::to_string(n) + " threads";
          for (int i = 0; i < n; ++i) {
            Check(inputs[i], results[i][0], how.c_str());
            atOnceEach += results[i][0].seconds / n;
          }
        }
      }
      figures[c].wall.push_back(wall);
      figures[c].sumAlone.push_back(sumAlone);
      figures[c].ratio.push_back(sumAlone / wall);
      figures[c].slowdown.push_back(atOnceEach / aloneEach);
    }
  }

  std::printf("\n%4s %16s %16s %24s %11s %18s\n", "N", "at once wall (s)", "sum alone (s)",
              "speed-up (quartiles)", "efficiency", "at once / alone");
  for (size_t c = 0; c < usable.size(); ++c) {
    const Figures& f = figures[c];
    const double speedup = Median(f.sumAlone) / Median(f.wall);
    std::printf("%4d %16.3f %16.3f %11.2f (%5.2f-%5.2f) %11.2f %18.2f\n", usable[c], Median(f.wall),
                Median(f.sumAlone), speedup, Quantile(f.ratio, 0.25), Quantile(f.ratio, 0.75),
                speedup / usable[c], Median(f.slowdown));
  }
  std::printf("\nLoad average at the end: %s\n", LoadAverage().c_str());
  return 0;
}
