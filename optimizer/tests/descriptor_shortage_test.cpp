// A run that has no file descriptor left for a file skips it for that
// cause: the shortage is the run's, never the file's damage.
#include <gtest/gtest.h>

#include "optimizer/core/skip_reason.h"

namespace ostrina {
namespace {

TEST(DescriptorShortageTest, IsNeverAFilesDamage) {
  const SkipReason reasons[] = {
      OpenFailureReason("r.ert", cfb::STG_E_TOOMANYOPENFILES),
      CommitFailureReason("r.ert", cfb::STG_E_TOOMANYOPENFILES),
  };
  for (const SkipReason& reason : reasons) {
    EXPECT_EQ(reason.code, SkipCode::kTooManyOpenFiles);
    EXPECT_STREQ(SkipCodeName(reason.code), "too-many-open-files");
    EXPECT_EQ(reason.text.rfind("слишком много открытых файлов", 0), 0u) << reason.text;
  }
}

}  // namespace
}  // namespace ostrina
