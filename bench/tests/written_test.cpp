// What the generator writes reads back through the compound-file library as
// the tree it built.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/gen/ert_tree.h"
#include "bench/gen/md.h"
#include "container/cfb/cfb.h"
#include "container/dialog.h"
#include "container/stream_io.h"
#include "container/text.h"
#include "tests/support/scratch_dir.h"

namespace gen {
namespace {

namespace fs = std::filesystem;

using TempDir = ert_test::ScratchDir;

// Every element of the file compared with the node, recursively.
void ExpectSame(cfb::IStorage& storage, const Node& node) {
  std::vector<std::string> listed;
  cfb::EnumPtr elements;
  ASSERT_EQ(storage.EnumElements(&elements), cfb::S_OK);
  cfb::STATSTG stat;
  while (elements->Next(&stat) == cfb::S_OK) listed.push_back(cfb::NameToUtf8(stat.name));
  EXPECT_EQ(listed.size(), node.children.size()) << storage.ElementPath();
  for (const Node& child : node.children) {
    SCOPED_TRACE(storage.ElementPath() + "/" + child.name);
    if (child.is_storage) {
      cfb::StoragePtr sub;
      ASSERT_EQ(storage.OpenStorage(cfb::Utf8ToName(child.name), cfb::STGM_SHARE_EXCLUSIVE, &sub),
                cfb::S_OK);
      ExpectSame(*sub, child);
    } else {
      cfb::StreamPtr stream;
      ASSERT_EQ(storage.OpenStream(cfb::Utf8ToName(child.name), cfb::STGM_SHARE_EXCLUSIVE, &stream),
                cfb::S_OK);
      EXPECT_TRUE(container::ReadWholeStream(*stream) == child.bytes);
    }
  }
}

TEST(WrittenMd, ReadsBackElementForElement) {
  TempDir dir;
  MdOptions options;
  options.reports = 6;
  options.processings = 3;
  options.pictures = 4;
  const Node md = BuildMd(options);
  const fs::path file = dir.path() / "1Cv7.MD";
  WriteCompoundFile(md, file);
  cfb::StoragePtr root;
  ASSERT_EQ(cfb::StgOpenStorage(file, cfb::STGM_READ | cfb::STGM_PRIORITY, &root), cfb::S_OK);
  ExpectSame(*root, md);
}

TEST(WrittenErtTree, HalfShrinkableAllFoundByTheirPath) {
  TempDir dir;
  const ErtTreeSummary summary = WriteErtTree(dir.path(), 12, 4);
  EXPECT_EQ(summary.files, 12);
  EXPECT_EQ(summary.shrinkable, 6);
  int found = 0, unbound = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    // The optimizer takes every path holding ".ert"; the notes must not.
    if (path.find(".ert") == std::string::npos) continue;
    ++found;
    EXPECT_EQ(entry.path().extension(), ".ert") << path;
    cfb::StoragePtr root;
    ASSERT_EQ(cfb::StgOpenStorage(entry.path(), cfb::STGM_READ | cfb::STGM_PRIORITY, &root),
              cfb::S_OK);
    cfb::StreamPtr dialog;
    ASSERT_EQ(root->OpenStream(u"Dialog Stream", cfb::STGM_SHARE_EXCLUSIVE, &dialog), cfb::S_OK);
    unbound += container::NeedsMetadata(container::ReadStreamText(*dialog)) ? 0 : 1;
  }
  EXPECT_EQ(found, 12);
  EXPECT_EQ(unbound, 6);
}

}  // namespace
}  // namespace gen
