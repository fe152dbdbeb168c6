// A file past 2 GB leaves the sector that covers the platform's lock range
// (file offsets 0x7FFFFF00..0x7FFFFFFF) out of every chain: the bytes there
// stay zero, and the stream around it reads back exactly. Writes a file of
// 2 GB and a little on the scratch disk (a few seconds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "container/cfb/format.h"
#include "container/cfb/tests/cfb_test_util.h"

namespace cfb {
namespace {

using testing::ScratchDir;

// Two streams (one may hold 2 GB less a byte), together past the lock range.
constexpr uint64_t kStreamSize = (uint64_t{1} << 30) + (2u << 20);
constexpr size_t kChunk = 8u << 20;
constexpr std::u16string_view kStreams[] = {u"A", u"B"};

// No byte of it is zero; each 512-byte block tells its stream and number.
std::string PatternChunk(size_t stream, uint64_t offset, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 512) {
    const size_t end = std::min(size, i + 512);
    const char mark = static_cast<char>(((offset + i) / 512 + 97 * stream) % 251 + 1);
    std::fill(bytes.begin() + i, bytes.begin() + end, mark);
  }
  return bytes;
}

TEST(LockRangeTest, AFilePastTwoGigabytesKeepsTheLockSectorOutOfItsChains) {
  ScratchDir dir;
  const std::filesystem::path file = dir / "big.cfb";
  {
    StoragePtr root;
    ASSERT_EQ(StgCreateDocfile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, &root),
              S_OK);
    for (size_t s = 0; s < 2; ++s) {
      StreamPtr stream;
      ASSERT_EQ(root->CreateStream(kStreams[s], STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &stream),
                S_OK);
      for (uint64_t at = 0; at < kStreamSize; at += kChunk) {
        const std::string chunk = PatternChunk(s, at, kChunk);
        uint32_t written = 0;
        ASSERT_EQ(stream->Write(chunk.data(), kChunk, &written), S_OK);
      }
    }
  }  // released: written out
  ASSERT_GT(std::filesystem::file_size(file), uint64_t{0x80000000});

  // The lock sector's bytes on the disk: zeros.
  FILE* raw = std::fopen(file.c_str(), "rb");
  ASSERT_NE(raw, nullptr);
  constexpr uint64_t kLockSectorStart = format::kLockRangeStart - 0x100;  // its 512-byte sector
  std::string lock(512, '\1');
  ASSERT_EQ(fseeko(raw, static_cast<off_t>(kLockSectorStart), SEEK_SET), 0);
  ASSERT_EQ(std::fread(lock.data(), 1, lock.size(), raw), lock.size());
  std::fclose(raw);
  EXPECT_EQ(lock, std::string(512, '\0'));

  // Every byte of both streams as written.
  StoragePtr root;
  ASSERT_EQ(StgOpenStorage(file, STGM_READ | STGM_SHARE_DENY_WRITE, &root), S_OK);
  for (size_t s = 0; s < 2; ++s) {
    StreamPtr stream;
    ASSERT_EQ(root->OpenStream(kStreams[s], STGM_READ | STGM_SHARE_EXCLUSIVE, &stream), S_OK);
    std::string bytes(kChunk, '\0');
    for (uint64_t at = 0; at < kStreamSize; at += kChunk) {
      uint32_t read = 0;
      ASSERT_EQ(stream->Read(bytes.data(), kChunk, &read), S_OK);
      ASSERT_EQ(read, kChunk);
      ASSERT_TRUE(bytes == PatternChunk(s, at, kChunk)) << "stream " << s << " at " << at;
    }
  }
}

}  // namespace
}  // namespace cfb
