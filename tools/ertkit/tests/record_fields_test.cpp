// The hex fields both of ertkit's records are read from: exactly the digits
// written, in either case, nothing that a looser scanner would let through.
#include "tools/ertkit/record_fields.h"

#include <gtest/gtest.h>

#include "tools/ertkit/unpack_manifest.h"

namespace ertkit::record_text {
namespace {

TEST(RecordFields, ReadsOnlyWholeHexFields) {
  const std::pair<std::string, bool> cases[] = {
      {"00ff7a10", true},   {"00FF7A10", true},  {"00ff7a1", false},
      {"00ff7a100", false}, {"+0ff7a10", false}, {" 0ff7a10", false},
      {"0x0f7a10", false},  {"00fg7a10", false}, {"", false},
  };
  for (const auto& [text, good] : cases) {
    uint32_t crc = 0;
    EXPECT_EQ(CrcFromHex(text, &crc), good) << text;
    if (good) {
      EXPECT_EQ(crc, 0x00FF7A10u) << text;
    }
  }
  EXPECT_EQ(Crc(0x00FF7A10u), "00ff7a10");
  const uint8_t clsid[3] = {0x01, 0xAB, 0xF0};
  uint8_t back[3] = {};
  ASSERT_TRUE(FromHex(Hex(clsid, 3), back, 3));
  EXPECT_EQ(std::string(back, back + 3), std::string(clsid, clsid + 3));
}

TEST(RecordFields, SplitsFieldsAndFolderPaths) {
  EXPECT_EQ(Fields("text\ta/b\t\tx"), (std::vector<std::string>{"text", "a/b", "", "x"}));
  const ElementKey key = {u"Диалог", u"a/b", u"100%"};
  EXPECT_EQ(KeyOfFolderPath(FolderPath(key)), key);
}

}  // namespace
}  // namespace ertkit::record_text
