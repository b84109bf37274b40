// Helpers shared by the test executables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Folder of the conformance streams, or "" when it is absent (tests then skip).
std::string VectorsDir();

// Whole content of a file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh empty folder for one test, removed by the destructor.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const std::string& name) const { return path + "/" + name; }
  std::string path;
};
