// Files whose shape is hostile: storages nested tens of thousands deep, and a
// sparse file of a terabyte. Nothing may recurse over the depth (the work
// runs on a small stack, so a recursion shows as a crash), memory stays
// linear in the elements, and bookkeeping follows the sectors in use.
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <functional>

#include "container/cfb/tests/cfb_test_util.h"
#include "container/cfb/tests/raw_file.h"
#include "tests/support/child_run.h"
#include "tests/support/sanitizer.h"

namespace cfb::testing {
namespace {

constexpr uint32_t kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
// Deeper than a recursion of even a few dozen bytes a level fits in the
// small stack below.
constexpr int kDepth = 20000;
constexpr size_t kSmallStack = 256 * 1024;

// Runs work on a thread with a small stack.
void OnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Bytes allocated now, large (mapped) blocks included.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Storages "d" nested depth deep under the root, a stream "leaf" at the bottom.
void WriteDeepFile(const std::filesystem::path& file, int depth) {
  StoragePtr root;
  ASSERT_EQ(StgCreateDocfile(file, STGM_CREATE | kWrite, &root), S_OK);
  std::vector<StoragePtr> chain = {root};
  for (int i = 0; i < depth; ++i) {
    StoragePtr sub;
    ASSERT_EQ(chain.back()->CreateStorage(u"d", kWrite, &sub), S_OK);
    chain.push_back(sub);
  }
  ASSERT_EQ(PutStream(*chain.back(), u"leaf", "bottom"), S_OK);
  chain.resize(1);
  ASSERT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
}

// Opens every storage down to the bottom and holds them all open at once.
std::vector<StoragePtr> OpenChain(const StoragePtr& root, uint32_t mode) {
  std::vector<StoragePtr> chain = {root};
  for (;;) {
    StoragePtr sub;
    if (chain.back()->OpenStorage(u"d", mode, &sub) != S_OK) break;
    chain.push_back(sub);
  }
  return chain;
}

TEST(DepthTest, DeepNestingIsReadChangedAndReleasedWithoutRecursionInLinearMemory) {
  ScratchDir dir;
  const auto file = dir / "deep.cfb";
  OnSmallStack([&] {
    WriteDeepFile(file, kDepth);
    {
      StoragePtr root;
      ASSERT_EQ(StgOpenStorage(file, STGM_READ | STGM_PRIORITY, &root), S_OK);
      const size_t before = HeapInUse();
      std::vector<StoragePtr> chain = OpenChain(root, kRead);
      ASSERT_EQ(chain.size(), size_t{kDepth} + 1);
      EXPECT_EQ(GetStream(*chain.back(), u"leaf"), "bottom");
      // A handle that held its whole path would cost ~depth bytes a level.
      EXPECT_LT(HeapInUse(), before + size_t{kDepth} * 2048);
      EXPECT_EQ(chain.back()->ElementPath().size(), size_t{kDepth} * 2 - 1);
    }
    // A transacted change at the bottom, committed, and the tree released.
    {
      StoragePtr root;
      ASSERT_EQ(StgOpenStorage(file, STGM_TRANSACTED | STGM_READWRITE, &root), S_OK);
      std::vector<StoragePtr> chain = OpenChain(root, kWrite);
      ASSERT_EQ(chain.back()->DestroyElement(u"leaf"), S_OK);
      ASSERT_EQ(PutStream(*chain.back(), u"leaf", "changed"), S_OK);
      chain.resize(1);
      ASSERT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
    }
    StoragePtr root;
    ASSERT_EQ(StgOpenStorage(file, STGM_READ | STGM_PRIORITY, &root), S_OK);
    std::vector<StoragePtr> chain = OpenChain(root, kRead);
    ASSERT_EQ(chain.size(), size_t{kDepth} + 1);
    EXPECT_EQ(GetStream(*chain.back(), u"leaf"), "changed");
  });
}

TEST(DepthTest, ErtkitTreeAndUnpackWalkADeepFileOnASmallStack) {
  ScratchDir dir;
  const auto file = dir / "deep.cfb";
  WriteDeepFile(file, kDepth);
  const std::string ertkit =
      ShellQuote(std::filesystem::path(ERT_BINARY_DIR) / "tools/ertkit/ertkit");
  int status = -1;
  // 256 KB of stack: a recursion per level would overflow it long before the bottom.
  const std::string counted = RunShell("ulimit -s 256 && " + ertkit + " tree " + ShellQuote(file) +
                                           " | awk 'END { print NR, length($1) }'",
                                       &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(counted, std::to_string(kDepth + 1) + " " + std::to_string(kDepth * 2 + 4) + "\n");
  // Unpacking stops where the file system's path limit is reached, with an
  // error, never a crash.
  RunShell("ulimit -s 256 && " + ertkit + " unpack " + ShellQuote(file) + " " +
               ShellQuote(dir / "out") + " 2>/dev/null",
           &status);
  EXPECT_TRUE(WIFEXITED(status)) << status;
}

TEST(SizeTest, SparseTerabyteFileCostsBookkeepingOfItsSectorsInUse) {
  ScratchDir dir;
  const auto file = dir / "sparse.cfb";
  Tree tree = {{"a", Pattern(10000, 1)}, {"s/", ""}, {"s/b", Pattern(300, 2)}};
  WriteCompoundFile(file, tree);
  // The same content, then holes up to a logical size of one terabyte.
  std::filesystem::resize_file(file, uint64_t{1} << 40);
  const size_t before = HeapInUse();
  StoragePtr root;
  ASSERT_EQ(StgOpenStorage(file, STGM_READ | STGM_PRIORITY, &root), S_OK);
  EXPECT_EQ(ReadCompoundFile(file), tree);
  EXPECT_EQ(GetStream(*root, u"a"), tree["a"]);
  EXPECT_LT(HeapInUse(), before + (size_t{16} << 20));
}

// A file of 20,000 DIFAT sectors that list FAT sectors far outside the file,
// under a header that counts 0xFFFFFFFF FAT sectors: sector 0 is the one
// real FAT sector, sector 1 the directory (the root alone), then the DIFAT.
std::string FarAwayDifatFile(uint32_t difat_sectors) {
  constexpr uint32_t kSector = 512;
  std::string bytes(size_t{difat_sectors + 3} * kSector, '\0');
  const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(bytes.data(), magic, 8);
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(bytes.data() + at, &v, 2); };
  put16(0x18, 0x3E);
  put16(0x1A, 3);
  put16(0x1C, 0xFFFE);
  put16(0x1E, 9);
  put16(0x20, 6);
  SetU32(bytes, 0x2C, 0xFFFFFFFF);  // FAT sectors counted
  SetU32(bytes, 0x30, 1);           // directory
  SetU32(bytes, 0x38, 4096);
  SetU32(bytes, 0x3C, 0xFFFFFFFE);  // no mini FAT
  SetU32(bytes, 0x44, 2);           // first DIFAT sector
  SetU32(bytes, 0x48, difat_sectors);
  // Every FAT sector number after the first lies far outside the file, and
  // each in a region of its own.
  uint32_t far_away = 0x01000000;
  SetU32(bytes, 0x4C, 0);
  for (uint32_t i = 1; i < 109; ++i, far_away += 1024) SetU32(bytes, 0x4C + 4 * i, far_away);
  const size_t fat = kSector, directory = 2 * kSector;
  SetU32(bytes, fat, 0xFFFFFFFD);      // sector 0: FAT
  SetU32(bytes, fat + 4, 0xFFFFFFFE);  // sector 1: the directory's one sector
  for (uint32_t s = 2; s < 128; ++s)
    SetU32(bytes, fat + 4 * s, s < difat_sectors + 2 ? 0xFFFFFFFC : 0xFFFFFFFF);
  const std::u16string root = u"Root Entry";
  std::memcpy(bytes.data() + directory, root.data(), 2 * root.size());
  put16(directory + 0x40, static_cast<uint16_t>(2 * root.size() + 2));
  bytes[directory + 0x42] = 5;
  bytes[directory + 0x43] = 1;
  for (size_t at : {0x44, 0x48, 0x4C}) SetU32(bytes, directory + at, 0xFFFFFFFF);
  SetU32(bytes, directory + 0x74, 0xFFFFFFFE);
  for (uint32_t d = 0; d < difat_sectors; ++d) {
    const size_t at = size_t{d + 3} * kSector;
    for (uint32_t i = 0; i < 127; ++i, far_away += 1024) SetU32(bytes, at + 4 * i, far_away);
    SetU32(bytes, at + 508, d + 1 < difat_sectors ? d + 3 : 0xFFFFFFFE);
  }
  return bytes;
}

TEST(SizeTest, FarAwayDifatOpensInMemoryProportionalToTheFile) {
  if (ert_test::kUnderSanitizer) GTEST_SKIP() << "memory is measured in the normal build";
  ScratchDir dir;
  const auto file = dir / "difat.cfb";
  const std::string bytes = FarAwayDifatFile(20000);
  WriteFileBytes(file, bytes);
  const ert_test::ChildRun run = ert_test::RunInChild(
      [&] {
        StoragePtr root;
        const HRESULT hr = StgOpenStorage(file, STGM_READ | STGM_PRIORITY, &root);
        if (hr != S_OK) std::printf("%s\n", StatusName(hr).c_str());
        if (hr == S_OK) std::printf("opened, %zu elements\n", List(*root).size());
        return 0;
      },
      /*address_limit_mib=*/1024);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(
      run.out,
      "opened, 0 elements\n");  // FAT sectors outside the file fail only a chain that needs them
  EXPECT_LT(run.peak_kib * 1024, 4 * static_cast<long>(bytes.size()) + (long{24} << 20));
}

}  // namespace
}  // namespace cfb::testing
