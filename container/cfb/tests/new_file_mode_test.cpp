// New files take their mode from the process's umask, which every thread
// shares: files made on several threads at once (the export's workers) must
// neither change the umask nor get more permissions than it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "container/cfb/os.h"
#include "container/cfb/tests/cfb_test_util.h"

namespace cfb {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

TEST(NewFileModeTest, FilesMadeOnManyThreadsKeepTheUmaskAndFollowIt) {
  ScratchDir dir;
  // The process's umask as it is (read and put back before any thread runs).
  const mode_t mask = umask(0);
  umask(mask);
  constexpr int kThreads = 8, kFiles = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&dir, t] {
      for (int i = 0; i < kFiles; ++i) {
        const fs::path path = dir.path() / (std::to_string(t) + "-" + std::to_string(i));
        (void)os::ReplaceFile(
            path, [](os::File&) { return S_OK; }, /*flush=*/false);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const mode_t after = umask(mask);
  EXPECT_EQ(after, mask) << "a thread left the process's umask changed";
  int files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
    struct stat info;
    ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, kThreads * kFiles);
}

}  // namespace
}  // namespace cfb
