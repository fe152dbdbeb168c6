// The one whole-stream read: every byte comes back whatever the size, and a
// size the stream does not hold fails without memory taken for it.
#include "container/stream_io.h"

#include <gtest/gtest.h>

#include <string>

#include "container/error.h"
#include "container/tests/memory_stream.h"

namespace container {
namespace {

using test_support::MemoryStream;

// A stream whose size says far more than its bytes: what a damaged
// directory entry makes of a stream when nothing checks its chain.
class OverstatedStream : public MemoryStream {
 public:
  OverstatedStream(std::string bytes, uint64_t declared)
      : MemoryStream(std::move(bytes)), declared_(declared) {}
  cfb::HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* new_position) override {
    if (origin != cfb::STREAM_SEEK_END) return MemoryStream::Seek(offset, origin, new_position);
    if (new_position) *new_position = declared_;
    return cfb::S_OK;
  }

 private:
  uint64_t declared_;
};

TEST(StreamIoTest, ReadsEveryByteAcrossThePieces) {
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{1} << 20, (size_t{1} << 20) + 1, size_t{3000003}}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    MemoryStream stream(bytes);
    EXPECT_EQ(ReadWholeStream(stream), bytes) << size;
    std::string again = "old";
    EXPECT_EQ(TryReadWholeStream(stream, &again), cfb::S_OK);
    EXPECT_EQ(again, bytes) << size;
  }
}

TEST(StreamIoTest, AnOverstatedSizeFailsInMemoryForTheBytesThere) {
  const std::string there(3000000, 'x');
  for (const uint64_t declared : {uint64_t{3000001}, uint64_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(declared);
    OverstatedStream stream(there, declared);
    size_t asked = 0;
    std::string into;
    const auto room = [&](size_t count) {
      asked += count;
      into.resize(asked);
      return into.data() + asked - count;
    };
    uint64_t size = 7;
    EXPECT_EQ(TryReadWholeStream(stream, room, &size), cfb::STG_E_READFAULT);
    EXPECT_EQ(size, 0u);
    EXPECT_LE(asked, 2 * there.size() + (1 << 20));
    try {
      ReadWholeStream(stream);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.details(),
                "memory.ert: Memory: поток прочитан не полностью: файл повреждён или обрезан "
                "(Stream read error)");
    }
  }
  // A size of 4 GiB or more is refused before any read.
  OverstatedStream huge(there, uint64_t{1} << 32);
  std::string bytes;
  EXPECT_EQ(TryReadWholeStream(huge, &bytes), cfb::STG_E_READFAULT);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace container
