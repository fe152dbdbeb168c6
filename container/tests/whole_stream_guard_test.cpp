// A stream whose directory entry declares more bytes than its chain holds
// is refused by the whole-stream reads before anything of that size is
// allocated: a damaged size in a small file never costs gigabytes. Each
// read runs in a child whose address space is far smaller than the size
// declared, so an allocation of it fails the child.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "container/cfb/cfb.h"
#include "container/error.h"
#include "container/stream_io.h"
#include "tests/support/compound_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/sanitizer.h"
#include "tests/support/scratch_dir.h"

namespace container {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kDeclared = 0xF0000000;  // 3.75 GB, in a file of a few KB

uint32_t U32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// The file with the size of its stream "S" (the only one of that name in
// the first directory sector) set to kDeclared.
std::string WithDeclaredSize(std::string file) {
  const size_t sector =
      size_t{1} << (static_cast<uint8_t>(file[0x1E]) | (static_cast<uint8_t>(file[0x1F]) << 8));
  const size_t directory = (U32(file, 0x30) + 1) * sector;
  for (size_t entry = directory; entry + 128 <= directory + sector; entry += 128) {
    if (file[entry] == 'S' && file[entry + 1] == 0 && file[entry + 2] == 0 &&
        file[entry + 0x42] == 2) {  // name "S", type stream
      std::memcpy(file.data() + entry + 0x78, &kDeclared, 4);
      return file;
    }
  }
  ADD_FAILURE() << "no entry for S";
  return file;
}

// Runs read in a child limited to 512 MB of address space: true when it
// returned true.
bool InSmallAddressSpace(const std::function<bool()>& read) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{512u << 20, 512u << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    try {
      _exit(read() ? 0 : 1);
    } catch (...) {
      _exit(2);  // std::bad_alloc: the declared size was allocated
    }
  }
  int status = -1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(WholeStreamGuardTest, ADeclaredSizeBeyondTheChainIsRefusedBeforeItIsAllocated) {
  if (ert_test::kUnderSanitizer) GTEST_SKIP() << "memory is measured in the normal build";
  ert_test::ScratchDir dir;
  const fs::path file = dir.path() / "damaged.ert";
  ert_test::WriteCompoundFile(file, {{"S", std::string(5000, 'x')}});
  ert_test::WriteFileBytes(file, WithDeclaredSize(ert_test::ReadFileBytes(file)));

  cfb::StoragePtr root;
  ASSERT_EQ(cfb::StgOpenStorage(file, cfb::STGM_READ | cfb::STGM_SHARE_DENY_WRITE, &root),
            cfb::S_OK);
  cfb::StreamPtr stream;
  ASSERT_EQ(root->OpenStream(u"S", cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE, &stream), cfb::S_OK);
  ASSERT_EQ(StreamSize(*stream), kDeclared);

  EXPECT_TRUE(InSmallAddressSpace([&] {
    std::string bytes;
    return cfb::Failed(TryReadWholeStream(*stream, &bytes)) && bytes.empty();
  })) << "TryReadWholeStream";
  EXPECT_TRUE(InSmallAddressSpace([&] {
    try {
      (void)ReadWholeStream(*stream);
    } catch (const Error& error) {
      return std::string(error.what()).find("damaged.ert") != std::string::npos;
    }
    return false;
  })) << "ReadWholeStream";
}

}  // namespace
}  // namespace container
