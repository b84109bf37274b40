// The check of the sharing rule that the disk-file tests of every system share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file/vyrfile.h"
#include "file/vyrfilesystem.h"
#include "support/test_support.h"

// With `name` (holding some content) open for reading, neither Create nor OpenAlways of `other`,
// a name that leads to the same file, gets it, and the content stays; readers still get it
// under either name, and once the reader is gone a writer gets it.
inline void ExpectReaderRefusesWriters(const std::string& name, const std::string& other) {
  const std::vector<uint8_t> content = ReadFileBytes(name);
  ASSERT_FALSE(content.empty());
  VyrFileSystem* fs = new VyrFileSystem;
  VyrFile* reader = fs->Open(name.c_str());
  ASSERT_NE(reader, nullptr);

  EXPECT_EQ(fs->Create(other.c_str()), nullptr);
  EXPECT_EQ(fs->OpenAlways(other.c_str()), nullptr);
  EXPECT_EQ(ReadFileBytes(name), content);

  // Readers are still welcome, under any name.
  VyrFile* second = fs->Open(other.c_str());
  ASSERT_NE(second, nullptr);
  std::vector<uint8_t> got(content.size() + 6);
  EXPECT_EQ(second->Read(got.data(), static_cast<uint32_t>(got.size())), content.size());
  second->Release();
  EXPECT_EQ(reader->Read(got.data(), static_cast<uint32_t>(got.size())), content.size());
  got.resize(content.size());
  EXPECT_EQ(got, content);

  // The second reader's close did not lift the first one's protection.
  EXPECT_EQ(fs->Create(other.c_str()), nullptr);
  EXPECT_EQ(ReadFileBytes(name), content);

  // Once the reader is gone, writing is allowed again.
  reader->Release();
  VyrFile* writer = fs->Create(other.c_str());
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->Size(), 0u);
  writer->Release();
  fs->Destroy();
}
