/*
 * Gives the tests their file access: finding the stream folder, whole-file binary reads and
 * writes, and scratch folders that live as long as their TempDir object.
 */
#include "support/test_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

std::string VectorsDir() {
  std::error_code ec;
  // With ec, a failed lookup yields false instead of an exception.
  if (std::filesystem::is_directory(SARVELIN_VECTORS_DIR, ec)) return SARVELIN_VECTORS_DIR;
  return "";
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // Stream-buffer iterators take raw bytes; formatted extraction would skip whitespace values such
  // as 0x20.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

TempDir::TempDir() {
  std::random_device rd;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    std::filesystem::path p = base / ("sarvelin-test-" + std::to_string(rd()));
    std::error_code ec;
    // True only for a newly made folder, so a name already taken draws another number.
    if (std::filesystem::create_directory(p, ec)) {
      path = p.string();
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The ec overload reports a failed removal without throwing out of the destructor.
  std::filesystem::remove_all(path, ec);
}
