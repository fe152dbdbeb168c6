// The temporaries of killed rewrites: what a later run removes and what it
// must leave (a live writer's temporary, anything not of our naming), and
// opens for reading that never wait on a FIFO.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "container/cfb/durable.h"
#include "container/cfb/os.h"
#include "container/cfb/tests/cfb_test_util.h"

namespace cfb {
namespace {

using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::WriteFileBytes;
namespace fs = std::filesystem;

TEST(StaleTemporariesTest, RemovesOnlyUnlockedTemporariesOfOurNaming) {
  ScratchDir dir;
  struct Case {
    const char* name;
    bool removed;
  };
  const Case kCases[] = {
      {".cfb-abc123.tmp", true},         // a killed ReplaceFile
      {".cfb-group-abc123.tmp", true},   // a killed group commit
      {".cfb-abc.tmp", false},           // not mkstemps' six letters
      {".cfb-abc123.tmp.ert", false},    // another suffix
      {"report.ert", false},             // a user's file
      {".cfb-group-abc123.txt", false},  // another suffix
      {".~copy-abc123", false},          // not this library's
  };
  for (const Case& c : kCases) WriteFileBytes(dir / c.name, "x");
  // A live writer's temporary: held under its lock by another open.
  WriteFileBytes(dir / ".cfb-live12.tmp", "x");
  const int live = ::open((dir / ".cfb-live12.tmp").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
  // A link and a FIFO of our naming are no temporary of ours.
  fs::create_symlink(dir / "report.ert", dir / ".cfb-link12.tmp");
  ASSERT_EQ(::mkfifo((dir / ".cfb-fifo12.tmp").c_str(), 0600), 0);

  durable::RemoveStale(dir.path());

  for (const Case& c : kCases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(dir / ".cfb-live12.tmp"));
  EXPECT_TRUE(fs::is_symlink(dir / ".cfb-link12.tmp"));
  EXPECT_TRUE(fs::exists(dir / "report.ert"));
  EXPECT_TRUE(fs::is_fifo(dir / ".cfb-fifo12.tmp"));
  ::close(live);
  durable::RemoveStale(dir.path());
  EXPECT_FALSE(fs::exists(dir / ".cfb-live12.tmp")) << "its writer has ended";
}

TEST(StaleTemporariesTest, ARewriteInProgressKeepsItsTemporary) {
  ScratchDir dir;
  const fs::path file = dir / "report.ert";
  WriteFileBytes(file, "old");
  const HRESULT hr = os::ReplaceFile(file, [&](os::File& out) {
    durable::RemoveStale(dir.path());  // another run starting meanwhile
    return os::WriteAt(out, 0, "new", 3);
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(ReadFileBytes(file), "new");
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) entries += entry.exists();
  EXPECT_EQ(entries, 1u) << "no temporary left";
}

// A blocking open of a FIFO waits for a writer that never comes.
TEST(StaleTemporariesTest, OpeningAFifoForReadingFailsAtOnce) {
  ScratchDir dir;
  const fs::path fifo = dir / "pipe.ert";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto done = std::make_shared<std::promise<HRESULT>>();
  std::future<HRESULT> result = done->get_future();
  std::thread([fifo, done] {
    os::File file;
    done->set_value(os::OpenForReading(fifo, &file));
  }).detach();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(Failed(result.get()));
}

}  // namespace
}  // namespace cfb
