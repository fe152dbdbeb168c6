// The engine's temporaries made and landed at an open folder (CreateAt,
// LandAt), as unpack writes: everything happens in the folder that was
// opened, whatever its path leads to by then, and a landing goes only over
// the file that was looked at.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "container/cfb/durable.h"
#include "container/cfb/os.h"
#include "container/cfb/tests/cfb_test_util.h"

namespace cfb {
namespace {

using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::WriteFileBytes;
namespace fs = std::filesystem;

size_t TemporariesIn(const fs::path& folder) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    count += durable::IsTemporaryName(entry.path().filename().string());
  }
  return count;
}

durable::Temporary MadeAt(int folder, const std::string& bytes) {
  durable::Temporary temp;
  EXPECT_EQ(durable::Temporary::CreateAt(folder, &temp), S_OK);
  EXPECT_EQ(os::WriteAt(temp.file(), 0, bytes.data(), bytes.size()), S_OK);
  return temp;
}

TEST(TemporaryAtFolderTest, LandsOnlyOverTheFileLookedAt) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: a free name when looked at
    const char* theirs;  // another program's save after the look; nullptr: none
    HRESULT expected;
    const char* after;
  } kCases[] = {
      {"a free name", nullptr, nullptr, S_OK, "new"},
      {"over the file looked at", "old", nullptr, S_OK, "new"},
      {"another program's save meanwhile", "old", "theirs", STG_E_NOTCURRENT, "theirs"},
      {"a file made in the free name meanwhile", nullptr, "theirs", STG_E_NOTCURRENT, "theirs"},
      {"a save of exactly the new content", "old", "new", S_OK, "new"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path file = dir / "f";
    if (c.before) WriteFileBytes(file, c.before);
    os::FileIdentity looked;
    ASSERT_EQ(os::IdentityAt(file, &looked), S_OK);
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    durable::Temporary temp = MadeAt(folder, "new");
    ::close(folder);  // the temporary holds its own
    EXPECT_EQ(TemporariesIn(dir.path()), 1u);
    if (c.theirs) {
      WriteFileBytes(dir / "their.tmp", c.theirs);
      ASSERT_EQ(std::rename((dir / "their.tmp").c_str(), file.c_str()), 0);
    }
    EXPECT_EQ(temp.LandAt("f", looked, nullptr), c.expected);
    EXPECT_EQ(ReadFileBytes(file), c.after);
    EXPECT_EQ(TemporariesIn(dir.path()), 0u);
  }
}

TEST(TemporaryAtFolderTest, StaysInTheFolderOpenedWhenItsPathChanges) {
  ScratchDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "elsewhere");
  const int folder = ::open((dir / "a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  durable::Temporary temp = MadeAt(folder, "new");
  ::close(folder);
  // The folder moves away and a link to another takes its name.
  fs::rename(dir / "a", dir / "moved");
  fs::create_directory_symlink(dir / "elsewhere", dir / "a");
  EXPECT_EQ(TemporariesIn(dir / "moved"), 1u);
  // Held: a removal of stale temporaries leaves it.
  durable::RemoveStale(dir / "moved");
  EXPECT_EQ(TemporariesIn(dir / "moved"), 1u);
  EXPECT_EQ(temp.LandAt("f", os::FileIdentity(), nullptr), S_OK);
  EXPECT_EQ(ReadFileBytes(dir / "moved" / "f"), "new");
  EXPECT_FALSE(fs::exists(dir / "elsewhere" / "f"));
  EXPECT_EQ(TemporariesIn(dir / "moved"), 0u);

  // Given up, it goes from that folder too.
  const int again = ::open((dir / "moved").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(again, 0);
  {
    durable::Temporary dropped = MadeAt(again, "dropped");
    ::close(again);
    fs::rename(dir / "moved", dir / "moved again");
  }
  EXPECT_EQ(TemporariesIn(dir / "moved again"), 0u);
}

}  // namespace
}  // namespace cfb
