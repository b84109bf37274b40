// Bit strings for the frame builders and the bit readers' tests, most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BitWriter {
  std::vector<uint8_t> bytes;
  uint64_t bitCount = 0;

  // The low `bits` bits of `value`, the highest first.
  void Put(uint32_t value, int bits);
  void PutBit(uint32_t bit);
  // A code written as a string of '0' and '1'.
  void PutCode(const std::string& code);
  // Pads with zero bits to `length` bytes (never shortens).
  std::vector<uint8_t> Finish(size_t length) const;
  // The bytes followed by zeroed slack for a reader's look-ahead.
  std::vector<uint8_t> WithSlack(size_t slack = 16) const;
};
