// What the optimizer reports when a rewrite may not land: a file another
// program saved while the run had it keeps that save, and a file whose
// permissions cannot all be given to the new one stays as it is; each is
// skipped with its own reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "optimizer/core/optimize_file.h"
#include "optimizer/tests/fixture/ert_fixture.h"

namespace ostrina {
namespace {

using ::ostrina_test::BigMetaData;
using ::ostrina_test::ErtElements;
using ::ostrina_test::kUnboundDialog;
using ::ostrina_test::ReadFileBytes;
using ::ostrina_test::ScratchDir;
using ::ostrina_test::WriteCompoundFile;
using ::ostrina_test::WriteFileBytes;
namespace fs = std::filesystem;

void ExpectOnlyFile(const fs::path& folder, const fs::path& file) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path(), file) << "left behind";
  }
}

TEST(RewriteOutcomesTest, AFileSavedByAnotherProgramDuringTheRunKeepsThatSave) {
  ScratchDir dir;
  const fs::path file = dir.path() / "r.ert";
  WriteCompoundFile(file, ErtElements(kUnboundDialog, BigMetaData(20000)));
  // Right before the rewrite lands, another program saves the report.
  const FileOutcome outcome = OptimizeFile(file, false, [&](const fs::path&) {
    const fs::path temp = dir.path() / "~save.tmp";
    WriteFileBytes(temp, "their save");
    EXPECT_EQ(std::rename(temp.c_str(), file.c_str()), 0);
    return std::optional<SkipReason>();
  });
  EXPECT_EQ(outcome.result, FileResult::kSkipped);
  EXPECT_EQ(outcome.skip.code, SkipCode::kChangedMeanwhile);
  EXPECT_STREQ(SkipCodeName(outcome.skip.code), "changed-meanwhile");
  EXPECT_EQ(outcome.skip.text, "изменён другой программой во время работы");
  EXPECT_EQ(ReadFileBytes(file), "their save");
  ExpectOnlyFile(dir.path(), file);
}

// The file belongs to the user but its group is one the user is not in:
// the new file could not get it. Needs root to make such a file.
TEST(RewriteOutcomesTest, AGroupThatCannotBeKeptSkipsTheFileUntouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file a group its user is not in";
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kOtherGroup = 12345;  // nobody is not in it
  ScratchDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const fs::path file = dir.path() / "r.ert";
  WriteCompoundFile(file, ErtElements(kUnboundDialog, BigMetaData(20000)));
  ASSERT_EQ(::chown(file.c_str(), kNobody, kOtherGroup), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  const std::string before = ReadFileBytes(file);
  const std::vector<std::string> lines = ostrina_test::LinesAsUnprivilegedUser([&] {
    const FileOutcome outcome = OptimizeFile(file, false);
    return std::string(SkipCodeName(outcome.skip.code)) + "\t" + outcome.skip.text + "\n";
  });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("owner-not-kept\tнельзя сохранить владельца и группу файла при его "
                           "замене (STG_E_CANTSAVE",
                           0),
            0u)
      << lines[0];
  EXPECT_TRUE(ReadFileBytes(file) == before);
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_gid, kOtherGroup);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  ExpectOnlyFile(dir.path(), file);
}

}  // namespace
}  // namespace ostrina
