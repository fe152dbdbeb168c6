// Files whose shape is hostile: storages nested tens of thousands deep, and a
// sparse file of a terabyte. Nothing may recurse over the depth (the work
// runs on a small stack, so a recursion shows as a crash), memory stays
// linear in the elements, and bookkeeping follows the sectors in use.
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <functional>

#include "container/cfb/tests/cfb_test_util.h"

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

}  // namespace
}  // namespace cfb::testing
