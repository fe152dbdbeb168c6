// Hexadecimal numbers in messages, names and checksums.
#include "container/cfb/format.h"

#include <gtest/gtest.h>

namespace cfb::format {
namespace {

TEST(Format, HexDigits) {
  struct Case {
    uint64_t value;
    int width;
    HexCase letters;
    std::string expected;
  };
  const Case cases[] = {
      {0, 1, HexCase::kUpper, "0"},
      {0, 8, HexCase::kUpper, "00000000"},
      {0xAB, 2, HexCase::kUpper, "AB"},
      {0xAB, 4, HexCase::kLower, "00ab"},
      {0x12345, 2, HexCase::kUpper, "12345"},  // width is a minimum, never a cut
      {0xFFFFFFFF, 8, HexCase::kLower, "ffffffff"},
      {0xFFFFFFFFFFFFFFFF, 1, HexCase::kUpper, "FFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexDigits(c.value, c.width, c.letters), c.expected) << c.value;
  }
  EXPECT_EQ(Hex(0xFFFFFFFA), "0xFFFFFFFA");
  EXPECT_EQ(Hex(1, 8), "0x00000001");
}

}  // namespace
}  // namespace cfb::format
