/* A C program that converts an MPEG audio file into a WAV file through the sarvelin library:
   the input is opened as a disk file (or, with -m, first copied into a memory file), the
   conversion goes into a memory file, and the output file is created only once the conversion
   succeeded, so that an input the library refuses leaves an existing file of that name alone.

     convert_c [-m] input output.wav [flags]

   flags: a number (decimal or 0x...), the SSND_FLAG_ values of <sarvelin/ssnd.h> or-ed together;
   0x221 is half rate, 8-bit samples, left channel. Without flags the WAV file is what the
   sarvelin program writes without trimming. Exit code 0 when the WAV file was written. */

#include <sarvelin/ssnd.h>
#include <sarvelin/vyrfile_c.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int fail(const char* name, const char* what) {
  fprintf(stderr, "convert_c: %s: %s\n", name, what);
  return 1;
}

/* A memory file with the whole content of `disk`, or NULL. */
static VyrFile* load(VyrFile* disk) {
  static unsigned char chunk[65536];
  VyrFile* memory = VYR_NewMemoryFile();
  uint32_t got;
  if (memory == NULL) return NULL;
  while ((got = VYR_Read(disk, chunk, sizeof chunk)) > 0) {
    if (VYR_Write(memory, chunk, got) != got) {
      VYR_Release(memory);
      return NULL;
    }
  }
  return memory;
}

/* The little-endian value of `bytes` bytes at `offset` of a file. */
static uint32_t field(VyrFile* file, int32_t offset, uint32_t bytes) {
  unsigned char b[4] = {0, 0, 0, 0};
  if (VYR_Seek(file, offset, 0) != offset || VYR_Read(file, b, bytes) != bytes) return 0;
  return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

int main(int argc, char** argv) {
  const int through_memory = argc > 1 && strcmp(argv[1], "-m") == 0;
  char** args = argv + through_memory;
  const int count = argc - through_memory;
  long flags = 0;
  VyrFile *input, *wav, *output;
  uint32_t size, written;
  int converted, freed;
  TSSND_REPORT report;

  if (count < 3 || count > 4) {
    fprintf(stderr, "usage: convert_c [-m] input output.wav [flags]\n");
    return 2;
  }
  if (count == 4) {
    char* end;
    flags = strtol(args[3], &end, 0);
    if (*args[3] == '\0' || *end != '\0' || flags < 0 || flags > 0xFFFF)
      return fail(args[3], "flags are a number from 0 to 0xFFFF");
  }

  input = VYR_OpenForReading(args[1]);
  if (input == NULL) return fail(args[1], strerror(errno));
  if (through_memory) {
    VyrFile* disk = input;
    input = load(disk);
    VYR_Release(disk);
    if (input == NULL) return fail(args[1], "could not be read into memory");
  }

  wav = VYR_NewMemoryFile();
  if (wav == NULL) {
    VYR_Release(input);
    return fail(args[1], strerror(errno));
  }
  converted = SSND_PrepareMPG(input, wav, 0, (int)flags, 60000) == 0;
  if (converted)
    while (SSND_PollMPG() == 0) {
    }
  /* Also after a failed preparation: it releases the input window. -1 when the memory file
     could not take everything. */
  freed = SSND_FreeMPG();
  VYR_Release(input);
  /* What the conversion had to pass over in a damaged input. */
  if (converted && SSND_ReportMPG(&report) == 0 &&
      (report.leadingBytes > 0 || report.damagedRegions > 0 || report.otherKindFrames > 0)) {
    fprintf(stderr,
            "convert_c: %s: %u bytes before the first frame, %u damaged regions (%u bytes, the "
            "first at byte %u) and %u frames of another kind passed over\n",
            args[1], (unsigned)report.leadingBytes, (unsigned)report.damagedRegions,
            (unsigned)report.damagedBytes, (unsigned)report.firstDamageAt,
            (unsigned)report.otherKindFrames);
  }
  if (!converted) {
    VYR_Release(wav);
    return fail(args[1], "not an MPEG audio stream that the library decodes");
  }
  if (freed != 0) {
    VYR_Release(wav);
    return fail(args[1], "the decoded sound could not be held in memory");
  }

  output = VYR_CreateForWriting(args[2]);
  if (output == NULL) {
    VYR_Release(wav);
    return fail(args[2], strerror(errno));
  }
  size = VYR_Size(wav);
  written = VYR_Write(output, VYR_MemoryData(wav), size);
  VYR_Release(output);
  if (written != size) {
    VYR_Release(wav);
    return fail(args[2], "could not be written completely");
  }
  printf("%s -> %s: %u bytes, %u Hz, %u channel(s), %u bits\n", args[1], args[2], (unsigned)size,
         (unsigned)field(wav, 24, 4), (unsigned)field(wav, 22, 2), (unsigned)field(wav, 34, 2));
  VYR_Release(wav);
  return 0;
}
