#!/usr/bin/env python3
"""Converts every MPEG audio file of a folder into a WAV file beside it, several at once,
through the sarvelin library called from Python's ctypes (the standard library only).

    convert_folder.py [--library PATH] [-j N] [-f FLAGS] FOLDER

Every file of FOLDER (not of its subfolders) whose name ends in .mp1, .mp2 or .mp3, in any
case, becomes a WAV file of the same name with the extension .wav: "a.MP3" gives "a.wav". The
conversions run on a pool of N threads (default: the number of processors, never more than
files); ctypes lets go of the interpreter lock while a library function runs, so they decode at
the same time, each thread with a conversion of its own.

As in the C examples, each conversion goes into a memory file and the WAV file is created only
once the conversion has succeeded. An existing file is never overwritten: an input whose WAV
file exists already is skipped and said so, and two inputs that name the same WAV file (a.mp2
and a.mp3) give it to the first to finish.

--library names the shared library (libsarvelin.so.0, say); without it the one that
ctypes.util.find_library("sarvelin") finds is loaded. FLAGS is a number (decimal or 0x...), the
SSND_FLAG_ values of <sarvelin/ssnd.h> or-ed together; 0, the default, writes what the sarvelin
program writes without trimming.

One line per file: "a.mp3 -> a.wav" on standard output, or on standard error why it was not
converted. Exit code 0 when every file was
converted, 1 when one was not (or the folder holds none), 2 for a wrong command line or a
library that cannot be loaded.
"""
import argparse
import concurrent.futures
import ctypes
import ctypes.util
import os
import sys

EXTENSIONS = (".mp1", ".mp2", ".mp3")
BUFFER_SIZE = 60000


class Report(ctypes.Structure):
    """TSSND_REPORT of <sarvelin/ssnd.h>."""
    _fields_ = [(name, ctypes.c_uint32) for name in (
        "prepared", "leadingBytes", "damagedRegions", "damagedBytes", "firstDamageAt",
        "framesDecoded", "otherKindFrames", "trailingTagBytes", "outputFellShort")]


def load(path):
    """The library with the signatures of the functions used here."""
    lib = ctypes.CDLL(path, use_errno=True)
    file_p = ctypes.c_void_p
    signatures = {
        "VYR_OpenForReading": (file_p, [ctypes.c_char_p]),
        "VYR_NewMemoryFile": (file_p, []),
        "VYR_Seek": (ctypes.c_int32, [file_p, ctypes.c_int32, ctypes.c_int]),
        "VYR_Size": (ctypes.c_uint32, [file_p]),
        "VYR_MemoryData": (ctypes.c_void_p, [file_p]),
        "VYR_Release": (None, [file_p]),
        "SSND_PrepareMPG": (ctypes.c_int, [file_p, file_p, ctypes.c_int32, ctypes.c_int, ctypes.c_int]),
        "SSND_PollMPG": (ctypes.c_int, []),
        "SSND_FreeMPG": (ctypes.c_int, []),
        "SSND_ReportMPG": (ctypes.c_int, [ctypes.POINTER(Report)]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


class Skipped(Exception):
    """A file that was not converted, with the reason."""


def write_new_file(name, lib, wav):
    """Creates `name`, which must not exist, with the content of the memory file `wav`. A file
    that appeared meanwhile is left alone (O_EXCL); one this call made but could not fill is
    removed again."""
    size = lib.VYR_Size(wav)
    fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    try:
        # Straight from the memory file's content, without a copy in Python.
        data = memoryview((ctypes.c_uint8 * size).from_address(lib.VYR_MemoryData(wav))) if size else b""
        done = 0
        while done < size:
            done += os.write(fd, data[done:done + (1 << 24)])
        os.close(fd)
    except BaseException:
        os.close(fd)
        os.unlink(name)
        raise


def convert(lib, path, wav_name, flags):
    """Converts one file into wav_name; returns what the conversion passed over (a Report), or
    raises Skipped."""
    if os.path.lexists(wav_name):  # checked again, without a gap, when it is created
        raise Skipped(f"skipped, {wav_name} exists and is not overwritten")
    source = lib.VYR_OpenForReading(os.fsencode(path))
    if not source:
        raise Skipped(os.strerror(ctypes.get_errno()))
    wav = lib.VYR_NewMemoryFile()
    if not wav:
        lib.VYR_Release(source)
        raise Skipped("no memory file could be made")
    try:
        prepared = lib.SSND_PrepareMPG(source, wav, 0, flags, BUFFER_SIZE) == 0
        while prepared and lib.SSND_PollMPG() == 0:
            pass
        # Also after a failed preparation, which it ends without writing anything.
        freed = lib.SSND_FreeMPG()
        report = Report()
        if lib.SSND_ReportMPG(ctypes.byref(report)) != 0:
            report = None
        lib.VYR_Release(source)
        source = None
        if not prepared:
            raise Skipped("not an MPEG audio stream that the library decodes")
        if freed != 0:
            raise Skipped("the decoded sound could not be held in memory")
        try:
            write_new_file(wav_name, lib, wav)
        except FileExistsError:
            raise Skipped(f"skipped, {wav_name} exists and is not overwritten") from None
        except OSError as e:
            raise Skipped(f"{wav_name}: {e.strerror}") from None
        return report
    finally:
        if source:
            lib.VYR_Release(source)
        lib.VYR_Release(wav)


def inputs_of(folder):
    """The MPEG audio files of the folder, by name."""
    with os.scandir(folder) as entries:
        return sorted(entry.path for entry in entries
                      if entry.name.lower().endswith(EXTENSIONS) and entry.is_file())


def number(text):
    """A whole number, decimal or 0x... hexadecimal."""
    return int(text, 0)


def main():
    parser = argparse.ArgumentParser(
        description="Converts the .mp1, .mp2 and .mp3 files of a folder into WAV files beside them.")
    parser.add_argument("folder")
    parser.add_argument("--library", help="path of the shared library (default: find_library)")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1,
                        help="threads (default: the number of processors)")
    parser.add_argument("-f", "--flags", type=number, default=0,
                        help="SSND_FLAG_ values or-ed together, as a number")
    args = parser.parse_args()
    if args.jobs < 1:
        parser.error("-j takes a number of threads of 1 or more")
    if not 0 <= args.flags <= 0xFFFF:
        parser.error("-f takes flags, a number from 0 to 0xFFFF")

    library = args.library or ctypes.util.find_library("sarvelin")
    if not library:
        print("convert_folder: the sarvelin library was not found; name it with --library",
              file=sys.stderr)
        return 2
    try:
        lib = load(library)
    except (OSError, AttributeError) as e:
        print(f"convert_folder: {library}: {e}", file=sys.stderr)
        return 2

    try:
        paths = inputs_of(args.folder)
    except OSError as e:
        print(f"convert_folder: {args.folder}: {e.strerror}", file=sys.stderr)
        return 1
    if not paths:
        print(f"convert_folder: {args.folder} holds no .mp1, .mp2 or .mp3 file", file=sys.stderr)
        return 1

    failed = 0
    # Lines are printed by this thread alone, as the conversions end, so they never mix.
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(args.jobs, len(paths))) as pool:
        futures = {}
        for path in paths:
            wav_name = os.path.splitext(path)[0] + ".wav"
            futures[pool.submit(convert, lib, path, wav_name, args.flags)] = (path, wav_name)
        try:
            for future in concurrent.futures.as_completed(futures):
                path, wav_name = futures[future]
                try:
                    report = future.result()
                except Skipped as why:
                    print(f"convert_folder: {path}: {why}", file=sys.stderr, flush=True)
                    failed += 1
                    continue
                except (OSError, MemoryError) as e:
                    print(f"convert_folder: {path}: {e}", file=sys.stderr, flush=True)
                    failed += 1
                    continue
                passed_over = ""
                if report and (report.leadingBytes or report.damagedRegions or report.otherKindFrames):
                    passed_over = (f" (passed over: {report.leadingBytes} bytes before the first frame, "
                                   f"{report.damagedRegions} damaged regions of {report.damagedBytes} "
                                   f"bytes, {report.otherKindFrames} frames of another kind)")
                print(f"{path} -> {wav_name}{passed_over}", flush=True)
        except KeyboardInterrupt:
            # The conversions that run finish (and write their files); the rest do not start.
            pool.shutdown(wait=True, cancel_futures=True)
            print("convert_folder: interrupted", file=sys.stderr)
            return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
