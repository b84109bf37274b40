#!/usr/bin/env python3
"""Another language's view of libsarvelin: Python's ctypes (the standard library only) loads the
shared library, makes file objects through the C file functions and converts through the seven
streaming functions, from a disk file and from a memory file filled with VYR_Write, at flags 0
and 0x221. At flags 0 the WAV image must be the sarvelin program's file byte for byte, at 0x221
the C++ example's "half 8bit left" file. The error paths answer as the headers say.

    ctypes_test.py path/to/libsarvelin.so path/to/sarvelin path/to/convert input...
"""
import ctypes
import errno
import os
import subprocess
import sys
import tempfile


def load(path):
    lib = ctypes.CDLL(path, use_errno=True)
    file_p = ctypes.c_void_p
    signatures = {
        "VYR_OpenForReading": (file_p, [ctypes.c_char_p]),
        "VYR_CreateForWriting": (file_p, [ctypes.c_char_p]),
        "VYR_NewMemoryFile": (file_p, []),
        "VYR_Write": (ctypes.c_uint32, [file_p, ctypes.c_void_p, ctypes.c_uint32]),
        "VYR_Read": (ctypes.c_uint32, [file_p, ctypes.c_void_p, ctypes.c_uint32]),
        "VYR_Seek": (ctypes.c_int32, [file_p, ctypes.c_int32, ctypes.c_int]),
        "VYR_Size": (ctypes.c_uint32, [file_p]),
        "VYR_MemoryData": (ctypes.POINTER(ctypes.c_uint8), [file_p]),
        "VYR_Release": (None, [file_p]),
        "SSND_PrepareMPG": (ctypes.c_int, [file_p, file_p, ctypes.c_int32, ctypes.c_int, ctypes.c_int]),
        "SSND_PollMPG": (ctypes.c_int, []),
        "SSND_FreeMPG": (ctypes.c_int, []),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def memory_bytes(lib, file):
    size = lib.VYR_Size(file)
    data = lib.VYR_MemoryData(file)
    return ctypes.string_at(data, size) if size else b""


def convert(lib, path, flags, through_memory):
    """The WAV image of a conversion into a memory file, or None when it was refused."""
    source = lib.VYR_OpenForReading(path.encode())
    assert source, f"{path}: {os.strerror(ctypes.get_errno())}"
    if through_memory:
        disk = source
        source = lib.VYR_NewMemoryFile()
        with open(path, "rb") as f:
            content = f.read()
        assert lib.VYR_Write(source, content, len(content)) == len(content)
        # The copy reads back the same through VYR_Seek and VYR_Read.
        assert lib.VYR_Seek(source, 0, 0) == 0
        back = ctypes.create_string_buffer(len(content))
        assert lib.VYR_Read(source, back, len(content)) == len(content) and back.raw == content
        lib.VYR_Release(disk)
    wav = lib.VYR_NewMemoryFile()
    prepared = lib.SSND_PrepareMPG(source, wav, 0, flags, 60000) == 0
    passes = 0
    while prepared and lib.SSND_PollMPG() == 0:
        passes += 1
        assert passes < 100000, "the conversion does not end"
    assert lib.SSND_FreeMPG() == 0
    image = memory_bytes(lib, wav) if prepared else None
    lib.VYR_Release(source)
    lib.VYR_Release(wav)
    return image


def check_errors(lib, work):
    missing = os.path.join(work, "missing.mp2").encode()
    assert not lib.VYR_OpenForReading(missing) and ctypes.get_errno() == errno.ENOENT
    assert not lib.VYR_OpenForReading(None) and ctypes.get_errno() == errno.EINVAL
    assert not lib.VYR_OpenForReading(work.encode()) and ctypes.get_errno() == errno.EISDIR
    assert not lib.VYR_CreateForWriting(os.path.join(work, "no", "dir.wav").encode())
    assert ctypes.get_errno() == errno.ENOENT
    assert lib.VYR_Seek(None, 0, 0) == -1 and lib.VYR_Size(None) == 0
    assert lib.VYR_Write(None, b"x", 1) == 0 and lib.VYR_Read(None, None, 1) == 0
    assert not lib.VYR_MemoryData(None)
    lib.VYR_Release(None)

    memory = lib.VYR_NewMemoryFile()
    assert not lib.VYR_MemoryData(memory) and lib.VYR_Size(memory) == 0
    assert lib.VYR_Write(memory, b"0123456789", 10) == 10
    assert lib.VYR_Seek(memory, 3, 0) == 3 and lib.VYR_Seek(memory, -100, 1) == 0
    assert lib.VYR_Seek(memory, 5, 2) == 10 and lib.VYR_Seek(memory, 0, 7) == -1
    assert memory_bytes(lib, memory) == b"0123456789"
    # A disk file hands out no content pointer; a conversion refuses null files untouched.
    disk_path = os.path.join(work, "disk.bin").encode()
    disk = lib.VYR_CreateForWriting(disk_path)
    assert disk and lib.VYR_Write(disk, b"abc", 3) == 3 and lib.VYR_Size(disk) == 3
    assert not lib.VYR_MemoryData(disk)
    assert lib.SSND_PrepareMPG(None, memory, 0, 0, 60000) == -1
    assert lib.SSND_PrepareMPG(disk, None, 0, 0, 60000) == -1
    assert lib.SSND_PrepareMPG(disk, memory, 0, 0, 5000) == -1
    assert lib.SSND_PollMPG() == -1 and lib.SSND_FreeMPG() == 0
    assert memory_bytes(lib, memory) == b"0123456789"
    lib.VYR_Release(disk)
    lib.VYR_Release(memory)


def main():
    library, program, cpp_example, inputs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    lib = load(library)
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        check_errors(lib, work)
        for path in inputs:
            name = os.path.basename(path)
            subprocess.run([program, path, os.path.join(work, "program.wav")], check=True)
            subprocess.run([cpp_example, path, os.path.join(work, "left.wav"), "half", "8bit", "left"],
                           check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(work, "program.wav"), "rb") as f:
                expected = {0: f.read()}
            with open(os.path.join(work, "left.wav"), "rb") as f:
                expected[0x221] = f.read()
            for flags, want in expected.items():
                for through_memory in (False, True):
                    got = convert(lib, path, flags, through_memory)
                    if got != want:
                        print(f"FAIL {name}: flags {flags:#x} from {'memory' if through_memory else 'disk'}"
                              f" gives {None if got is None else len(got)} bytes, not the expected {len(want)}")
                        failures += 1
            print(f"{name}: {len(expected[0])} bytes at flags 0, {len(expected[0x221])} at 0x221, "
                  "from disk and from memory")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
