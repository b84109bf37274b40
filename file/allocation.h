// Where the memory file gets its buffers.
#pragma once

#include <cstddef>

// Growth of a VyrMemoryFile asks this function for its new buffer, so that a test can make
// growth fail. It behaves as std::realloc (the default): it moves the block at old (null for
// a fresh one) into a block of bytes, or returns null and leaves old as it was.
typedef void* (*VyrAllocateFunction)(void* old, size_t bytes);
extern VyrAllocateFunction vyrMemoryFileAllocate;
