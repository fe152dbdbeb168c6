// The optimizer's dialog test on the stream as 1C writes it: a length prefix
// that may hold a zero byte, and controls that span several lines.
#include <gtest/gtest.h>

#include <string>

#include "optimizer/core/optimize_file.h"
#include "optimizer/tests/fixture/ert_fixture.h"

namespace ostrina_test {
namespace {

// 0xFF and the 16-bit length, then the text.
std::string WithLengthPrefix(const std::string& text) {
  return std::string{'\xFF', static_cast<char>(text.size() & 0xFF),
                     static_cast<char>(text.size() >> 8)} +
         text;
}

TEST(DialogCheckTest, BoundDialogsAsWrittenByTheirProgramStayWhole) {
  // 2560 bytes: the length's low byte is zero, so a reader that stops at the
  // first zero byte would see no dialog at all and shrink a bound file.
  std::string zero_in_prefix = kBoundDialog;
  zero_in_prefix += "{\"" + std::string(2560 - zero_in_prefix.size() - 4, 'x') + "\"}";
  ASSERT_EQ(zero_in_prefix.size(), 2560u);
  // The type marker stands on the caption's continuation line.
  const std::string continued =
      "{\"Dialog\",\"1\"},\r\n{\"Pick\r\none\",\"BMASKED\",\"V\",\"O\",\"0\"},\r\n";
  const struct {
    const char* name;
    std::string dialog;
  } cases[] = {{"zero byte in the prefix", WithLengthPrefix(zero_in_prefix)},
               {"type on a continuation line", WithLengthPrefix(continued)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path file = dir.path() / "bound.ert";
    WriteCompoundFile(file, ErtElements(c.dialog, BigMetaData(30000)));
    const std::string before = ReadFileBytes(file);
    EXPECT_EQ(ostrina::OptimizeFile(file.string(), false).result, ostrina::FileResult::kBound);
    EXPECT_EQ(ReadFileBytes(file), before);
  }
}

}  // namespace
}  // namespace ostrina_test
