// Trees written, reopened and compared; the shape of what lands on disk
// (valid red-black trees, compact files, kept version).
#include <gtest/gtest.h>

#include <functional>

#include "container/cfb/names.h"
#include "container/cfb/os.h"
#include "container/cfb/tests/cfb_test_util.h"
#include "container/cfb/tests/raw_file.h"
#include "container/cfb/writer.h"
#include "tests/support/olefile.h"

namespace cfb::testing {
namespace {

// Writes trees with the library, then checks them twice: through the storage interface, and at
// byte level with RawFile for what a read-back can't show, such as node colours, free sectors and
// header fields. Trees map a path to its content, with a trailing slash marking a storage. Cases
// that edit a file open it read-write and let the handles go out of scope before reading it again,
// because direct changes are in the file only after a commit or the root's release.
constexpr size_t kSizes[] = {0, 1, 63, 64, 65, 511, 512, 4095, 4096, 4097, 70000};

// The same seed gives the same tree, so a failing seed can be run again. Each element picks its
// parent from the storages made so far; the empty string is the root, and the others end in a
// slash, so parent plus name is a full path.
Tree RandomTree(unsigned seed, int elements) {
  std::mt19937 random(seed);
  const std::u16string letters = u"abcXYZ_. 01яЖщ";
  std::vector<std::string> storages = {""};
  Tree tree;
  for (int i = 0; i < elements; ++i) {
    std::u16string name;
    const int length = 1 + static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) name += letters[random() % letters.size()];
    name += Utf8ToName(std::to_string(i));  // unique in any letter case
    const std::string parent = storages[random() % storages.size()];
    const std::string path = parent + NameToUtf8(name);
    // About one element in four becomes a storage. Parents whose path has reached 60 bytes get
    // streams only, which bounds the depth.
    if (random() % 4 == 0 && parent.size() < 60) {
      tree[path + "/"] = "";
      storages.push_back(path + "/");
    } else {
      // The sizes sit on and beside the 64-byte mini sector, the 512-byte sector and the 4096-byte
      // cutoff.
      tree[path] = Pattern(kSizes[random() % std::size(kSizes)], static_cast<unsigned>(i));
    }
  }
  return tree;
}

// Checks one storage's sibling tree: in order, black root, no red node with
// a red child, the same black height on every path. Returns the child count.
size_t CheckSiblingTree(const RawFile& raw, uint32_t top, std::vector<std::u16string>* in_order) {
  // Returns the black height below a link and collects names in order. A missing child counts 1
  // and a black node adds 1: a black root with two red leaves gets 1 from each leaf and returns 2.
  std::function<int(uint32_t, bool)> walk = [&](uint32_t id, bool parent_red) -> int {
    if (id == 0xFFFFFFFF) return 1;
    EXPECT_LT(id, raw.entries.size());
    // EXPECT_LT only records the failure, so this return is what keeps a bad link from indexing
    // past the entries.
    if (id >= raw.entries.size()) return 0;
    const RawEntry& e = raw.entries[id];
    const bool red = e.color == 0;
    EXPECT_FALSE(red && parent_red) << "red child of a red node";
    const int left = walk(e.left, red);
    in_order->push_back(e.name);
    const int right = walk(e.right, red);
    EXPECT_EQ(left, right) << "black heights differ";
    return left + (red ? 0 : 1);
  };
  if (top != 0xFFFFFFFF) {
    EXPECT_EQ(raw.entries[top].color, 1) << "red root";
  }
  walk(top, false);
  // Strictly less, so two names that differ only in letter case fail too.
  for (size_t i = 1; i < in_order->size(); ++i) {
    EXPECT_LT(CompareNames((*in_order)[i - 1], (*in_order)[i]), 0) << "out of order";
  }
  return in_order->size();
}

void CheckAllSiblingTrees(const std::filesystem::path& file) {
  RawFile raw(ReadFileBytes(file));
  for (const RawEntry& e : raw.entries) {
    // Only storages (1) and the root (5) own a sibling tree; streams and unused entries are passed
    // over.
    if (e.type != 1 && e.type != 5) continue;
    std::vector<std::u16string> names;
    CheckSiblingTree(raw, e.child, &names);
  }
}

TEST(RoundTrip, RandomTreesReadBackTheSame) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    ScratchDir dir;
    const auto file = dir / "random.cfb";
    // Seeds 1 to 6 give 35 to 110 elements.
    const Tree tree = RandomTree(seed, 20 + 15 * static_cast<int>(seed));
    WriteCompoundFile(file, tree);
    EXPECT_EQ(ReadCompoundFile(file), tree) << "seed " << seed;
    CheckAllSiblingTrees(file);
  }
}

TEST(RoundTrip, WideStoragesAreValidRedBlackTrees) {
  // 1, 3 and 7 fill a binary tree completely; 2, 4 and 8 start a new level with a single node.
  for (int count : {1, 2, 3, 4, 7, 8, 100, 1000}) {
    ScratchDir dir;
    const auto file = dir / "wide.cfb";
    Tree tree;
    for (int i = 0; i < count; ++i) tree["s" + std::to_string(i)] = std::to_string(i);
    WriteCompoundFile(file, tree);
    RawFile raw(ReadFileBytes(file));
    std::vector<std::u16string> names;
    EXPECT_EQ(CheckSiblingTree(raw, raw.entries[0].child, &names), static_cast<size_t>(count));
    EXPECT_EQ(ReadCompoundFile(file), tree);
  }
}

TEST(RoundTrip, MiniStreamOfSeveralMegabytesReadsBack) {
  // The writer hands the mini stream out a megabyte at a time: streams of
  // every small size cross those boundaries anywhere within a sector.
  ScratchDir dir;
  const auto file = dir / "small_streams.cfb";
  Tree tree;
  for (int i = 0; i < 1200; ++i) {
    // Sizes run from 1 to 4095, so no stream reaches the cutoff and all land in the mini stream: i
    // = 1 gives 2910 bytes, i = 2 gives 1724.
    tree["s" + std::to_string(i)] = Pattern(1 + (i * 2909) % 4095, static_cast<unsigned>(i));
  }
  WriteCompoundFile(file, tree);
  EXPECT_EQ(ReadCompoundFile(file), tree);
  bool available = false;
  // A second reader, independent of the library; without olefile this check is left out.
  const Tree by_olefile = ert_test::ReadTreeWithOlefile(file, &available);
  if (available) {
    EXPECT_EQ(by_olefile, tree);
  }
}

TEST(RoundTrip, RewriteIsCompact) {
  ScratchDir dir;
  const auto file = dir / "file.cfb";
  Tree tree = {{"keep", Pattern(5000, 1)}, {"small", "s"}, {"S/", ""}, {"S/x", Pattern(300, 2)}};
  Tree with_extra = tree;
  with_extra["big"] = Pattern(200000, 3);
  with_extra["tiny"] = Pattern(3000, 4);
  WriteCompoundFile(file, with_extra);
  {
    // Nothing is committed here: the root's release at the end of the block rewrites the file.
    StoragePtr root;
    ASSERT_EQ(StgOpenStorage(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &root), S_OK);
    ASSERT_EQ(root->DestroyElement(u"big"), S_OK);
    ASSERT_EQ(root->DestroyElement(u"tiny"), S_OK);
  }
  WriteCompoundFile(dir / "fresh.cfb", tree);
  EXPECT_EQ(std::filesystem::file_size(file), std::filesystem::file_size(dir / "fresh.cfb"));
  EXPECT_EQ(ReadCompoundFile(file), tree);
  // No sector is left free inside the file.
  RawFile raw(ReadFileBytes(file));
  // The header fills one sector's space and has no FAT entry, hence the minus one.
  const size_t sectors = raw.bytes.size() / raw.sector_size - 1;
  for (size_t s = 0; s < sectors; ++s) EXPECT_NE(raw.fat[s], 0xFFFFFFFFu) << "free sector " << s;
}

TEST(RoundTrip, StreamsCrossTheMiniCutoffBothWays) {
  ScratchDir dir;
  const auto file = dir / "file.cfb";
  // "grow" goes from 4000 to 5000 bytes and "shrink" from 9000 to 10, so each passes 4096 and must
  // change between mini stream and ordinary sectors.
  WriteCompoundFile(file, {{"grow", Pattern(4000, 1)}, {"shrink", Pattern(9000, 2)}});
  const std::string grown = Pattern(4000, 1) + Pattern(1000, 3);
  {
    StoragePtr root;
    ASSERT_EQ(StgOpenStorage(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &root), S_OK);
    StreamPtr grow, shrink;
    ASSERT_EQ(root->OpenStream(u"grow", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &grow), S_OK);
    ASSERT_EQ(grow->Seek(0, STREAM_SEEK_END, nullptr), S_OK);
    const std::string tail = Pattern(1000, 3);
    uint32_t written = 0;
    ASSERT_EQ(grow->Write(tail.data(), 1000, &written), S_OK);
    ASSERT_EQ(root->OpenStream(u"shrink", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &shrink), S_OK);
    ASSERT_EQ(shrink->SetSize(10), S_OK);
    ASSERT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
    // Handles stay usable after the commit, now reading the new file.
    ASSERT_EQ(shrink->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    char first[10];
    uint32_t read = 0;
    ASSERT_EQ(shrink->Read(first, 10, &read), S_OK);
    EXPECT_EQ(std::string(first, read), Pattern(9000, 2).substr(0, 10));
  }
  EXPECT_EQ(ReadCompoundFile(file),
            (Tree{{"grow", grown}, {"shrink", Pattern(9000, 2).substr(0, 10)}}));
}

TEST(RoundTrip, LargeFileNeedsDifatSectors) {
  // Over 109 FAT sectors (7 MB at 512-byte sectors) puts FAT sector numbers
  // into DIFAT sectors.
  ScratchDir dir;
  const auto file = dir / "large.cfb";
  const Tree tree = {{"huge", Pattern(8 << 20, 5)}, {"small", "x"}};
  WriteCompoundFile(file, tree);
  const std::string bytes = ReadFileBytes(file);
  // The 8 MB stream alone takes 16384 sectors, and a FAT sector maps 128 of them, so at least 128
  // are needed. The header is read directly because RawFile handles only the 109 listed there.
  EXPECT_GT(U32(bytes, 0x2C), 109u);
  EXPECT_EQ(U32(bytes, 0x48), 1u);
  EXPECT_EQ(ReadCompoundFile(file), tree);
}

TEST(RoundTrip, VersionFourFileStaysVersionFour) {
  ScratchDir dir;
  const auto file = dir / "v4.cfb";
  Node root;
  root.type = STGTY_ROOT;
  root.name = u"Root Entry";
  auto stream = std::make_shared<Node>();
  stream->name = u"data";
  stream->data = Pattern(10000, 7);
  // The node tree is built by hand here to choose version 4, so the size has to be set along with
  // the data.
  stream->size = stream->data.size();
  root.children.push_back(stream);
  ASSERT_EQ(os::ReplaceFile(file, [&](os::File& out) { return WriteCompoundFile(root, 4, out); }),
            S_OK);
  EXPECT_EQ(ReadCompoundFile(file), (Tree{{"data", stream->data.str()}}));
  {
    StoragePtr storage;
    ASSERT_EQ(StgOpenStorage(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &storage), S_OK);
    ASSERT_EQ(PutStream(*storage, u"more", "m"), S_OK);
  }
  const std::string bytes = ReadFileBytes(file);
  // Adding "more" rewrote the file, so these fields show that the version survived: major version
  // 4 and sector shift 12, which is 4096 bytes.
  EXPECT_EQ(U16(bytes, 0x1A), 4);
  EXPECT_EQ(U16(bytes, 0x1E), 12);
  EXPECT_EQ(bytes.size() % 4096, 0u);
  EXPECT_EQ(ReadCompoundFile(file), (Tree{{"data", stream->data.str()}, {"more", "m"}}));
}

TEST(RoundTrip, ClassIdsAreKept) {
  ScratchDir dir;
  const auto file = dir / "file.cfb";
  CLSID id;
  // Sixteen different bytes, so a swapped or shifted field in the stored id would show.
  for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(i + 1);
  {
    // Declared after root, sub is released first; root's release then writes both ids.
    StoragePtr root, sub;
    ASSERT_EQ(StgCreateDocfile(file, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &root),
              S_OK);
    ASSERT_EQ(root->SetClass(id), S_OK);
    ASSERT_EQ(root->CreateStorage(u"Sub", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &sub), S_OK);
    ASSERT_EQ(sub->SetClass(id), S_OK);
  }
  // CopyTo takes the source's CLSID along.
  StoragePtr source, copy, sub;
  ASSERT_EQ(StgOpenStorage(file, STGM_READ | STGM_PRIORITY, &source), S_OK);
  ASSERT_EQ(source->OpenStorage(u"sub", STGM_READ | STGM_SHARE_EXCLUSIVE, &sub), S_OK);
  ASSERT_EQ(StgCreateDocfile(dir / "copy.cfb", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                             &copy),
            S_OK);
  ASSERT_EQ(sub->CopyTo(*copy), S_OK);
  ASSERT_EQ(copy->Commit(STGC_OVERWRITE), S_OK);
  // Dropping the handle first makes the Stat below answer from the reopened file.
  copy.reset();
  ASSERT_EQ(StgOpenStorage(dir / "copy.cfb", STGM_READ | STGM_PRIORITY, &copy), S_OK);
  STATSTG stat;
  ASSERT_EQ(copy->Stat(&stat), S_OK);
  EXPECT_EQ(stat.clsid, id);
  EXPECT_EQ(List(*source)[0].clsid, id);
}

}  // namespace
}  // namespace cfb::testing
