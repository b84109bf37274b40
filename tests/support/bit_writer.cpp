/*
 * Appends bits to a growing byte vector from the top of each byte down, with all writes going
 * through PutBit; Finish and WithSlack return padded copies, so writing can continue afterwards.
 */
#include "support/bit_writer.h"

void BitWriter::Put(uint32_t value, int bits) {
  for (int b = bits - 1; b >= 0; --b) PutBit((value >> b) & 1u);
}

void BitWriter::PutBit(uint32_t bit) {
  if (bitCount % 8 == 0) bytes.push_back(0);
  // At bitCount 10 the mask is 0x80 >> 2 = 0x20.
  if (bit) bytes.back() = static_cast<uint8_t>(bytes.back() | (0x80u >> (bitCount % 8)));
  ++bitCount;
}

void BitWriter::PutCode(const std::string& code) {
  for (char c : code) PutBit(c == '1' ? 1u : 0u);
}

std::vector<uint8_t> BitWriter::Finish(size_t length) const {
  std::vector<uint8_t> out = bytes;
  if (out.size() < length) out.resize(length, 0);
  return out;
}

std::vector<uint8_t> BitWriter::WithSlack(size_t slack) const {
  std::vector<uint8_t> out = bytes;
  out.resize(bytes.size() + slack, 0);
  return out;
}
