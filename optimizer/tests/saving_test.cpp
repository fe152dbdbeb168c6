// The saving in whole percent and the texts of the log and the status line.
#include "optimizer/core/saving.h"

#include <gtest/gtest.h>

#include <cfenv>

#include "optimizer/core/run.h"

namespace ostrina {
namespace {

TEST(SavingPercentTest, RoundsToNearestWithTiesToEven) {
  const struct {
    int64_t old_size, new_size;
    int saving;
  } kCases[] = {
      {800, 208, 74},  // 26 exactly
      {800, 100, 88},  // 12.5 goes to 12
      {800, 108, 86},  // 13.5 goes to 14
      {400, 399, 0},   // 99.75 goes to 100: still a line
      {200, 1, 100},   // 0.5 goes to 0
      {3, 1, 67},      // 33.33...
      {3, 2, 33},      // 66.66...
      {2147483647, 2147483646, 0},
      {46080, 1536, 97},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SavingPercent(c.old_size, c.new_size), c.saving) << c.old_size << "->" << c.new_size;
  }
}

TEST(SavingPercentTest, IndependentOfTheCallersRoundingMode) {
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    EXPECT_EQ(SavingPercent(800, 100), 88) << mode;
    EXPECT_EQ(SavingPercent(800, 108), 86) << mode;
    EXPECT_EQ(std::fegetround(), mode) << "the caller's mode is restored";
  }
  std::fesetround(FE_TONEAREST);
}

TEST(RunTextsTest, LogLineAndSummary) {
  EXPECT_EQ(SizeLogLine("/home/reports/sales.ert", 800, 208),
            "/home/reports/sales.ert  800/208 74%");
  EXPECT_EQ(SizeLogLine("a b.ert", 400, 399), "a b.ert  400/399 0%");
  EXPECT_EQ(SummaryText({3, 1}), "Обработано 3 файлов, оптимизировано 1  ");
  EXPECT_EQ(SummaryText({0, 0}), "Обработано 0 файлов, оптимизировано 0  ");
}

}  // namespace
}  // namespace ostrina
