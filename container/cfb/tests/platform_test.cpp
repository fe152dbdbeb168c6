// The platform's own structured storage (Wine's ole32, driven by the stg tool
// in ../shared/stg) reads the files written here with the same elements,
// listing order, sizes and bytes, also after an in-place rewrite; and the
// files it writes read here as it reads them. Skipped where the tool, Wine or
// mingw-w64 is missing (`stg setup` installs them).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "container/cfb/tests/cfb_test_util.h"

namespace cfb::testing {
namespace {

// One stg at a time: its first use creates the Wine prefix, which parallel
// test processes must not race on.
const std::string kStg = "flock -o /tmp/ert-stg.lock '" +
                         (std::filesystem::path(ERT_SHARED_DIR) / "stg" / "stg").string() + "'";
const std::filesystem::path kStgTool = std::filesystem::path(ERT_SHARED_DIR) / "stg" / "stg";

#define SKIP_WITHOUT_STG()            \
  if (!ert_test::CanRunStg(kStgTool)) \
  GTEST_SKIP() << "no stg tool with Wine and mingw-w64 (see ../shared/stg)"

// Element paths in the order the platform's IEnumSTATSTG delivers them,
// storages with a trailing '/', from `stg dump`.
std::vector<std::string> PlatformOrder(const std::filesystem::path& file) {
  int status = -1;
  const std::string dump = RunShell(kStg + " dump " + ShellQuote(file) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << dump;
  std::vector<std::string> paths;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t start = line.find_first_not_of(' ');
    std::istringstream fields(line.substr(start));
    std::string path, type;
    std::getline(fields, path, '\t');
    std::getline(fields, type, '\t');
    paths.push_back(type == "storage" ? path + "/" : path);
  }
  return paths;
}

// The same walk through our library: depth first, in our listing order.
void OurOrder(IStorage& storage, const std::string& prefix, std::vector<std::string>* paths) {
  for (const STATSTG& item : List(storage)) {
    const std::string path = prefix + NameToUtf8(item.name);
    if (item.type == STGTY_STREAM) {
      paths->push_back(path);
      continue;
    }
    paths->push_back(path + "/");
    StoragePtr sub;
    ASSERT_EQ(storage.OpenStorage(item.name, STGM_READ | STGM_SHARE_EXCLUSIVE, &sub), S_OK);
    OurOrder(*sub, path + "/", paths);
  }
}

std::vector<std::string> OurOrder(const std::filesystem::path& file) {
  std::vector<std::string> paths;
  StoragePtr root;
  EXPECT_EQ(StgOpenStorage(file, STGM_READ | STGM_PRIORITY, &root), S_OK);
  if (root) OurOrder(*root, "", &paths);
  return paths;
}

// `stg crosscheck`: the platform's names, types, sizes and SHA-256 of every
// stream against olefile's (which the interop tests hold against ours).
void ExpectPlatformAgrees(const std::filesystem::path& file) {
  int status = -1;
  const std::string out = RunShell(kStg + " crosscheck " + ShellQuote(file) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(PlatformOrder(file), OurOrder(file));
}

// Names that sort differently by length, letter case and code unit; sizes
// around the mini-stream cutoff; storages three deep; enough children for
// a tree of several levels.
Tree MixedTree() {
  Tree tree = {{"Container.Contents", "{\"DialogEditor\"}"},
               {"Dialog Stream", Pattern(4095, 1)},
               {"Main MetaData Stream", Pattern(4096, 2)},
               {"Inplace description", ""},
               {"WorkBook/", ""},
               {"WorkBook/Page.1", Pattern(70000, 3)},
               {"WorkBook/Deep/", ""},
               {"WorkBook/Deep/er/", ""},
               {"WorkBook/Deep/er/x", Pattern(64, 4)},
               {"a", "1"},
               {"B", Pattern(63, 5)},
               {"zz", Pattern(4097, 6)}};
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i % 2 ? "Picture/__Picture.%08X" : "Picture/__picture.%08x",
                  i * 7919);
    tree[name] = Pattern(100 + i * 37, 10 + i);
  }
  tree["Picture/"] = "";
  return tree;
}

TEST(Platform, ReadsOurFilesAsWeDo) {
  SKIP_WITHOUT_STG();
  ScratchDir dir;
  const auto file = dir / "ours.ert";
  WriteCompoundFile(file, MixedTree());
  ExpectPlatformAgrees(file);
}

TEST(Platform, ReadsOurTransactedRewrite) {
  SKIP_WITHOUT_STG();
  ScratchDir dir;
  const auto file = dir / "rewritten.ert";
  WriteCompoundFile(file, MixedTree());
  {
    StoragePtr root;
    ASSERT_EQ(StgOpenStorage(file, STGM_TRANSACTED | STGM_READWRITE, &root), S_OK);
    ASSERT_EQ(root->DestroyElement(u"Main MetaData Stream"), S_OK);
    ASSERT_EQ(PutStream(*root, u"Main MetaData Stream", Pattern(1120, 7)), S_OK);
    ASSERT_EQ(root->DestroyElement(u"WorkBook"), S_OK);
    ASSERT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
  }
  ExpectPlatformAgrees(file);
  EXPECT_EQ(ReadCompoundFile(file).count("WorkBook/"), 0u);
}

TEST(Platform, ItsFilesReadHereAsItReadsThem) {
  SKIP_WITHOUT_STG();
  ScratchDir dir;
  // The tree as folders and files, from which the platform builds its file.
  const auto tree_folder = dir / "tree";
  Tree tree = MixedTree();
  for (const auto& [path, bytes] : tree) {
    if (path.back() == '/') {
      std::filesystem::create_directories(tree_folder / path);
    } else {
      std::filesystem::create_directories((tree_folder / path).parent_path());
      WriteFileBytes(tree_folder / path, bytes);
    }
  }
  const auto file = dir / "platform.cfb";
  int status = -1;
  const std::string out = RunShell(
      kStg + " build " + ShellQuote(tree_folder) + " " + ShellQuote(file) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(ReadCompoundFile(file), tree);
  EXPECT_EQ(OurOrder(file), PlatformOrder(file));
}

}  // namespace
}  // namespace cfb::testing
