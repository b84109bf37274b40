// Where the memory file gets its buffers.
#pragma once

#include <cstddef>

// Growth of a VyrMemoryFile asks this function for its new buffer, so that a test can make
// growth fail. It returns memory that std::free releases, or null. std::malloc by default.
typedef void* (*VyrAllocateFunction)(size_t bytes);
extern VyrAllocateFunction vyrMemoryFileAllocate;
