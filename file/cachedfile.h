// The read cache behind VyrDiskFile::Buffered.
#pragma once

#include "file/vyrfile.h"

// Bytes read from the underlying file at a time. Reads of at least this many bytes bypass the
// cache, so that a large read costs one copy.
constexpr uint32_t kVyrCacheBytes = 64 * 1024;

// A file that reads `inner` through a cache and owns it from now on: Release releases it.
// Writes go straight through and update the cached bytes they overlap, so reads, Tell, Seek
// and Data stay coherent. Null when the cache cannot be allocated (inner is untouched then).
VyrFile* VyrMakeCachedFile(VyrFile* inner);
