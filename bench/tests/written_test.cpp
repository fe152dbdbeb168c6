// What the generator writes reads back through the compound-file library as
// the tree it built.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/gen/ert_tree.h"
#include "bench/gen/md.h"
#include "container/cfb/cfb.h"
#include "container/dialog.h"
#include "container/text.h"
#include "tests/support/compound_file.h"
#include "tests/support/scratch_dir.h"

namespace gen {
namespace {

namespace fs = std::filesystem;

using TempDir = ert_test::ScratchDir;

// The elements below a node by their paths, as a file's tree reads.
void AddElements(const Node& node, const std::string& prefix, ert_test::ElementTree& out) {
  for (const Node& child : node.children) {
    if (child.is_storage) {
      out[prefix + child.name + "/"] = "";
      AddElements(child, prefix + child.name + "/", out);
    } else {
      out[prefix + child.name] = child.bytes;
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
  ert_test::ElementTree built;
  AddElements(md, "", built);
  EXPECT_EQ(ert_test::ReadCompoundFile(file), built);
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
