// The hook that runs right before a file is replaced (ertkit's backups):
// called only for a real rewrite, and a reason it gives leaves the file as
// it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optimizer/core/optimize_file.h"
#include "optimizer/tests/fixture/ert_fixture.h"

namespace ostrina {
namespace {

using ::ostrina_test::BigMetaData;
using ::ostrina_test::ErtElements;
using ::ostrina_test::ReadFileBytes;

TEST(BeforeReplaceTest, RunsOnlyBeforeARealRewriteAndCanHoldItBack) {
  ostrina_test::ScratchDir dir;
  const std::string bound = (dir.path() / "bound.ert").string();
  const std::string unbound = (dir.path() / "unbound.ert").string();
  ostrina_test::WriteCompoundFile(bound,
                                  ErtElements(ostrina_test::kBoundDialog, BigMetaData(9000)));
  ostrina_test::WriteCompoundFile(unbound,
                                  ErtElements(ostrina_test::kUnboundDialog, BigMetaData(9000)));
  const std::string before = ReadFileBytes(unbound);
  std::vector<std::string> calls;
  auto refuse = [&calls](const std::string& path) -> std::optional<SkipReason> {
    calls.push_back(path);
    return SkipReason{SkipCode::kNotBackedUp, "копия не сохранена"};
  };

  EXPECT_EQ(OptimizeFile(bound, false, refuse).result, FileResult::kBound);
  EXPECT_EQ(OptimizeFile(unbound, /*dry_run=*/true, refuse).result, FileResult::kShrunk);
  EXPECT_TRUE(calls.empty());

  const FileOutcome held = OptimizeFile(unbound, false, refuse);
  EXPECT_EQ(held.result, FileResult::kSkipped);
  EXPECT_EQ(held.skip.code, SkipCode::kNotBackedUp);
  EXPECT_EQ(held.skip.text, "копия не сохранена");
  EXPECT_EQ(calls, std::vector<std::string>{unbound});
  EXPECT_EQ(ReadFileBytes(unbound), before);

  // The file on disk is still the original when the hook runs.
  std::string seen;
  auto keep = [&](const std::string& path) -> std::optional<SkipReason> {
    seen = ReadFileBytes(path);
    return std::nullopt;
  };
  EXPECT_EQ(OptimizeFile(unbound, false, keep).result, FileResult::kShrunk);
  EXPECT_EQ(seen, before);
  EXPECT_NE(ReadFileBytes(unbound), before);
}

}  // namespace
}  // namespace ostrina
