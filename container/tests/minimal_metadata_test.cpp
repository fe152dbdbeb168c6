/*
 * Pins the minimal metadata block byte for byte and checks how it is written to a stream. The
 * layout test takes the block apart; the next one builds it again from kLines and compares both
 * the bytes and a digest fixed as a literal. Sha256Hex has its own test against known digests, so
 * a mismatch can be traced to the block or to the hash. The last two tests write to a
 * MemoryStream, once normally and once with its write made to fail.
 */
#include "container/minimal_metadata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "container/error.h"
#include "container/tests/memory_stream.h"
#include "container/text.h"

namespace container {
namespace {

// The 49 lines of the stream's text, as 1C writes them.
constexpr const char* kLines[] = {
    R"({)",
    R"({"MainDataContDef","12","10011","7120"},)",
    R"({"TaskItem",)",
    R"({"1","Задача","","","","1","0","0","1","0"}},)",
    R"({"GenJrnlFldDef"},)",
    R"({"DocSelRefObj"},)",
    R"({"DocNumDef"},)",
    R"({"Consts"},)",
    R"({"SbCnts"},)",
    R"({"Registers"},)",
    R"({"Documents"},)",
    R"({"Journalisters"},)",
    R"({"EnumList"},)",
    R"({"ReportList"},)",
    R"({"CJ"},)",
    R"({"Calendars",)",
    R"({"HolidaysDef",)",
    R"({"11","","",""}}},)",
    R"({"Algorithms"},)",
    R"({"RecalcRules"},)",
    R"({"CalcVars"},)",
    R"({"Groups"},)",
    R"({"Document Streams"},)",
    R"({"Buh",)",
    R"({"2","","","","0","8","8","25","0","0","25","14","2","14","2","14","2","14","3","0","0","10","10","0","0","0","0","0","0","0","0","1","1","1","0","0","0","0","0","0","0","1","0","1","0","0","0","0","1",)",
    R"({},"1","1",)",
    R"({"AccParams"},)",
    R"({"Plans"},)",
    R"({"ProvParams"},)",
    R"({"OperParams"},)",
    R"({"Form"},)",
    R"({"Form"},)",
    R"({"Form"},)",
    R"({"SbKind"},)",
    R"({"TypOpersDef",)",
    R"({"3","","",""}},)",
    R"({"CorrProvsDef",)",
    R"({"4","","",""}},)",
    R"({"ProvHardFldDef",)",
    R"({"5","ПланСчетов","","","P","0","0","0","0","0","0"},)",
    R"({"6","Валюта","","","U","0","0","0","0","0","0"}},)",
    R"({"OperJournal",)",
    R"({"7","","","","-1","0","9","9","1",)",
    R"({"0","","","",)",
    R"({"Refers"}},)",
    R"({"JournalFld"},)",
    R"({"Form",)",
    R"({"9","ФормаСписка","",""}}}}}},)",
    R"({"CRC","737935876"}})",
};

// SHA-256 (FIPS 180-4) as lower-case hex, to pin the bytes independently.
std::string Sha256Hex(std::string_view data) {
  static constexpr uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string message(data);
  const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  // Padding is one 0x80 byte, zeros up to 56 modulo 64, then the 8-byte length in bits: "abc"
  // becomes 4 + 52 + 8 = 64 bytes, one block. With 56 bytes of data the length no longer fits and
  // a second block is added.
  message += '\x80';
  while (message.size() % 64 != 56) message += '\0';
  for (int i = 7; i >= 0; --i) message += static_cast<char>(bits >> (8 * i));
  // n must lie in 1..31: with 0 the left shift would be by 32, which is undefined for a 32-bit
  // value.
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t block = 0; block < message.size(); block += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      // The cast to uint8_t keeps a byte such as 0x80 from being sign-extended into the upper bits
      // of the word where char is signed.
      for (int j = 0; j < 4; ++j)
        w[i] = (w[i] << 8) | static_cast<uint8_t>(message[block + 4 * i + j]);
    }
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The order matters: each variable takes its neighbour's old value before that one is
      // overwritten, so a is set last. t1 and t2 were computed from the old values above.
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
  std::string hex;
  // Eight hex digits and the ending zero; %08x keeps leading zeros, so the digest is 64 characters
  // long.
  char digits[9];
  for (uint32_t word : h) {
    std::snprintf(digits, sizeof digits, "%08x", word);
    hex += digits;
  }
  return hex;
}

TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(std::string(1000, 'a')),  // several blocks
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

TEST(MinimalMetaDataTest, Layout) {
  const std::string_view bytes = MinimalMetaData();
  // 3 prefix bytes + 1116 of text + 1 zero byte. A shorter block must stop the test here, since
  // substr throws when it starts past the end.
  ASSERT_EQ(bytes.size(), 1120u);
  EXPECT_EQ(bytes.substr(0, 3), "\xFF\x5C\x04");
  // The length is given because a plain literal would end at its zero byte.
  EXPECT_EQ(bytes.substr(1117), std::string_view("\r\n\0", 3));
  const std::string_view text = bytes.substr(3, 1116);
  // SplitLines stops at the first zero byte, so one inside the text would hide the lines after it.
  EXPECT_EQ(text.find('\0'), std::string_view::npos);
  EXPECT_EQ(text.find('\t'), std::string_view::npos);

  const std::vector<std::string> lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 49u);
  EXPECT_EQ(lines[48], "{\"CRC\",\"737935876\"}}");
  EXPECT_EQ(lines[24].size(), 202u);
  EXPECT_EQ(lines[24].back(), ',');
  size_t length = 0;
  for (const std::string& line : lines) {
    EXPECT_EQ(line, Trim(line));
    // SplitLines also breaks at a lone CR or LF; counting 2 for each break makes such a line push
    // the sum past the text's length.
    length += line.size() + 2;
  }
  EXPECT_EQ(length, 1116u);  // every line ends in CR LF, nothing else between
  EXPECT_EQ(Cp1251ToUtf8(lines[3]), R"({"1","Задача","","","","1","0","0","1","0"}},)");
}

TEST(MinimalMetaDataTest, SameBytesAsTheTextAndItsDigest) {
  std::string text;
  // kLines is UTF-8, with two bytes to a Cyrillic letter; the block has one, so the size is right
  // only after conversion.
  for (const char* line : kLines) text += Utf8ToCp1251(line) + "\r\n";
  ASSERT_EQ(text.size(), 1116u);
  const std::string expected = "\xFF\x5C\x04" + text + std::string(1, '\0');
  EXPECT_EQ(MinimalMetaData(), expected);
  // A change made alike to kLines and the block still fails here.
  EXPECT_EQ(Sha256Hex(MinimalMetaData()),
            "6ca4fcf56be5f2225ca1a0da50468724b6f5a00a204f7d834def525a385de338");
}

TEST(MinimalMetaDataTest, WritesExactlyTheBlockInOneWrite) {
  test_support::MemoryStream stream;
  WriteMinimalMetaData(stream);
  EXPECT_EQ(stream.write_calls, 1);
  EXPECT_EQ(stream.bytes(), MinimalMetaData());
  cfb::STATSTG stat;
  ASSERT_EQ(stream.Stat(&stat), cfb::S_OK);
  EXPECT_EQ(stat.size, 1120u);
}

TEST(MinimalMetaDataTest, AFailedWriteIsAnErrorNamingTheStream) {
  test_support::MemoryStream stream;
  stream.fail_write = true;
  // The two names come from FilePath and ElementPath; the match is case-sensitive, so "memory.ert"
  // does not satisfy the check for "Memory".
  EXPECT_THAT([&] { WriteMinimalMetaData(stream); },
              ::testing::ThrowsMessage<Error>(::testing::AllOf(::testing::HasSubstr("memory.ert"),
                                                               ::testing::HasSubstr("Memory"))));
}

}  // namespace
}  // namespace container
