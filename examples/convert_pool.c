/* A C program that converts many MPEG audio files at once through the sarvelin library, on a
   pool of POSIX threads: each thread runs conversions of its own, one after the other, taking
   the next file named on the command line until none is left.

     convert_pool [-j N] [-f flags] file...

   Each input x.mp3 (whatever its extension) becomes x.wav beside it: the extension is replaced,
   or ".wav" appended to a name without one. As in convert_c, the conversion goes into a memory
   file and the output is created only once the conversion has succeeded. An output that exists
   already is never overwritten: that input is skipped and said so. Two inputs that name the same
   output (x.mp2 and x.mp3) give it to the first to finish; the other is skipped.

   -j N      threads (default: the number of online processors), never more than files;
   -f flags  a number (decimal or 0x...), the SSND_FLAG_ values of <sarvelin/ssnd.h> or-ed
             together; 0 (the default) writes what the sarvelin program writes without trimming.

   One line per file, whole, never mixed with another thread's: "x.mp3 -> x.wav" on standard
   output, or on standard error the reason the file was not converted. Exit code 0 when every file was converted, 1 when one or more were not,
   2 for a wrong command line. */

#define _POSIX_C_SOURCE 200809L

#include <sarvelin/ssnd.h>
#include <sarvelin/vyrfile_c.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* What the workers share: the files, the index of the next one to take, and the count of files
   that were not converted. `lock` guards `next` and `failed`; `print` keeps every report line
   whole. */
struct pool {
  char** files;
  int count;
  int flags;
  int next;
  int failed;
  pthread_mutex_t lock;
  pthread_mutex_t print;
};

/* Writes one line under the pool's print lock, so that lines of two threads never mix. */
static void report_line(struct pool* pool, FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  pthread_mutex_lock(&pool->print);
  vfprintf(stream, format, args);
  fflush(stream);
  pthread_mutex_unlock(&pool->print);
  va_end(args);
}

/* The output's name: `input` with its extension replaced by ".wav", or with ".wav" appended
   when its last path component has none (a leading dot, as in ".mp3", is no extension). */
static char* output_name(const char* input) {
  const char* slash = strrchr(input, '/');
  const char* base = slash != NULL ? slash + 1 : input;
  const char* dot = strrchr(base, '.');
  size_t keep = dot != NULL && dot != base ? (size_t)(dot - input) : strlen(input);
  char* name = malloc(keep + 5);
  if (name == NULL) return NULL;
  memcpy(name, input, keep);
  memcpy(name + keep, ".wav", 5);
  return name;
}

/* The system's text for an error number, in the caller's buffer (strerror is not thread-safe). */
static const char* error_text(int number, char* buffer, size_t size) {
  if (strerror_r(number, buffer, size) != 0) snprintf(buffer, size, "error %d", number);
  return buffer;
}

/* Creates `name` (which must not exist) and writes `size` bytes of `data` into it. 0 on
   success; otherwise an error number, and no file of that name is left behind by this call:
   O_EXCL makes sure that a file that appeared since the check is never touched, and a file
   this call created but could not fill is removed again. */
static int write_new_file(const char* name, const uint8_t* data, uint32_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
  int error = 0;
  uint32_t done = 0;
  if (fd < 0) return errno;
  while (done < size) {
    ssize_t wrote = write(fd, data + done, size - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += (uint32_t)wrote;
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) unlink(name);
  return error;
}

/* Converts one file; 1 when its WAV file was written. */
static int convert_one(struct pool* pool, const char* input_name) {
  char message[256];
  char* wav_name = output_name(input_name);
  struct stat seen;
  VyrFile *input, *wav;
  int prepared, freed, error;
  TSSND_REPORT report;
  int reported;

  if (wav_name == NULL) {
    report_line(pool, stderr, "convert_pool: %s: out of memory\n", input_name);
    return 0;
  }
  /* Checked first so that no work is spent on it; write_new_file checks again. */
  if (lstat(wav_name, &seen) == 0) {
    report_line(pool, stderr, "convert_pool: %s: skipped, %s exists and is not overwritten\n",
                input_name, wav_name);
    free(wav_name);
    return 0;
  }

  input = VYR_OpenForReading(input_name);
  if (input == NULL) {
    report_line(pool, stderr, "convert_pool: %s: %s\n", input_name,
                error_text(errno, message, sizeof message));
    free(wav_name);
    return 0;
  }
  wav = VYR_NewMemoryFile();
  if (wav == NULL) {
    report_line(pool, stderr, "convert_pool: %s: %s\n", input_name,
                error_text(errno, message, sizeof message));
    VYR_Release(input);
    free(wav_name);
    return 0;
  }

  prepared = SSND_PrepareMPG(input, wav, 0, pool->flags, 60000) == 0;
  if (prepared)
    while (SSND_PollMPG() == 0) {
    }
  /* Also after a failed preparation, which it ends without writing anything. */
  freed = SSND_FreeMPG();
  reported = SSND_ReportMPG(&report) == 0;
  VYR_Release(input);

  if (!prepared) {
    report_line(pool, stderr,
                "convert_pool: %s: not an MPEG audio stream that the library decodes\n",
                input_name);
    VYR_Release(wav);
    free(wav_name);
    return 0;
  }
  if (freed != 0) {
    report_line(pool, stderr, "convert_pool: %s: the decoded sound could not be held in memory\n",
                input_name);
    VYR_Release(wav);
    free(wav_name);
    return 0;
  }

  error = write_new_file(wav_name, VYR_MemoryData(wav), VYR_Size(wav));
  VYR_Release(wav);
  if (error == EEXIST) {
    report_line(pool, stderr, "convert_pool: %s: skipped, %s exists and is not overwritten\n",
                input_name, wav_name);
  } else if (error != 0) {
    report_line(pool, stderr, "convert_pool: %s: %s: %s\n", input_name, wav_name,
                error_text(error, message, sizeof message));
  } else if (reported &&
             (report.leadingBytes > 0 || report.damagedRegions > 0 || report.otherKindFrames > 0)) {
    report_line(pool, stdout,
                "%s -> %s (passed over: %u bytes before the first frame, %u damaged regions of "
                "%u bytes, %u frames of another kind)\n",
                input_name, wav_name, (unsigned)report.leadingBytes,
                (unsigned)report.damagedRegions, (unsigned)report.damagedBytes,
                (unsigned)report.otherKindFrames);
  } else {
    report_line(pool, stdout, "%s -> %s\n", input_name, wav_name);
  }
  free(wav_name);
  return error == 0;
}

/* A worker: takes the next file until none is left. */
static void* work(void* argument) {
  struct pool* pool = argument;
  for (;;) {
    int index;
    pthread_mutex_lock(&pool->lock);
    index = pool->next < pool->count ? pool->next++ : -1;
    pthread_mutex_unlock(&pool->lock);
    if (index < 0) break;
    if (!convert_one(pool, pool->files[index])) {
      pthread_mutex_lock(&pool->lock);
      pool->failed++;
      pthread_mutex_unlock(&pool->lock);
    }
  }
  return NULL;
}

static int usage(const char* why) {
  if (why != NULL) fprintf(stderr, "convert_pool: %s\n", why);
  fprintf(stderr, "usage: convert_pool [-j N] [-f flags] file...\n");
  return 2;
}

/* A whole number from `min` to `max` (decimal, or 0x... hexadecimal), or -1. */
static long number(const char* text, long min, long max) {
  char* end;
  long value;
  errno = 0;
  value = strtol(text, &end, 0);
  if (*text == '\0' || *end != '\0' || errno != 0 || value < min || value > max) return -1;
  return value;
}

int main(int argc, char** argv) {
  struct pool pool;
  pthread_t* threads;
  long threads_wanted = 0;
  long flags = 0;
  int started = 0;
  int i = 1;

  while (i < argc && argv[i][0] == '-' && argv[i][1] != '\0') {
    if (strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
    if (strcmp(argv[i], "-j") != 0 && strcmp(argv[i], "-f") != 0) return usage("unknown option");
    if (i + 1 >= argc) return usage("an option without its value");
    if (argv[i][1] == 'j') {
      threads_wanted = number(argv[i + 1], 1, 1024);
      if (threads_wanted < 0) return usage("-j takes a number of threads from 1 to 1024");
    } else {
      flags = number(argv[i + 1], 0, 0xFFFF);
      if (flags < 0) return usage("-f takes flags, a number from 0 to 0xFFFF");
    }
    i += 2;
  }
  if (i >= argc) return usage(NULL);

  pool.files = argv + i;
  pool.count = argc - i;
  pool.flags = (int)flags;
  pool.next = 0;
  pool.failed = 0;
  if (threads_wanted == 0) {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    threads_wanted = online > 0 ? online : 1;
  }
  if (threads_wanted > pool.count) threads_wanted = pool.count;
  if (pthread_mutex_init(&pool.lock, NULL) != 0 || pthread_mutex_init(&pool.print, NULL) != 0) {
    fprintf(stderr, "convert_pool: no mutex could be made\n");
    return 1;
  }

  threads = malloc((size_t)threads_wanted * sizeof *threads);
  if (threads != NULL)
    for (started = 0; started < threads_wanted; ++started)
      if (pthread_create(&threads[started], NULL, work, &pool) != 0) break;
  if (started < threads_wanted)
    report_line(&pool, stderr, "convert_pool: %d of %ld threads started%s\n", started,
                threads_wanted, started == 0 ? ", converting on the main thread" : "");
  /* Without a single thread of the pool the main thread does the work itself. */
  if (started == 0) work(&pool);
  for (i = 0; i < started; ++i) pthread_join(threads[i], NULL);
  free(threads);

  pthread_mutex_destroy(&pool.lock);
  pthread_mutex_destroy(&pool.print);
  return pool.failed == 0 ? 0 : 1;
}
