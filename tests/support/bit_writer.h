// Bit strings for the Layer III main-data readers, most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct L3BitWriter {
  std::vector<uint8_t> bytes;
  size_t bits = 0;

  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) PutBit((value >> i) & 1u);
  }
  void PutCode(const std::string& code) {
    for (char c : code) PutBit(c == '1' ? 1u : 0u);
  }
  void PutBit(uint32_t bit) {
    if (bits % 8 == 0) bytes.push_back(0);
    if (bit) bytes.back() = static_cast<uint8_t>(bytes.back() | (0x80u >> (bits % 8)));
    ++bits;
  }
  // The bytes followed by zeroed slack for the reader's look-ahead.
  std::vector<uint8_t> Finish(size_t slack = 16) const {
    std::vector<uint8_t> out = bytes;
    out.resize(bytes.size() + slack, 0);
    return out;
  }
};
