// ertkit tree / cat / pack / unpack, run as the program: element names that
// are unsafe as paths are escaped on unpack and restored on pack.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "container/cfb/tests/cfb_test_util.h"
#include "container/cfb/tests/raw_file.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace cfb::testing {
namespace {

using ertkit::testing::Ertkit;
using ertkit::testing::kErtkit;
using ertkit::testing::Result;
using ertkit::testing::Shell;

// Skips the tests when the program is missing and gives each one a scratch folder of its own.
class ErtkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
  }
  ScratchDir dir_;
};

// Siblings come in the compound-file order, shorter names first, and a storage's children directly
// after it. So S (1 character) precedes ab (2) and Zeta (4), and inside S the storage T precedes
// inner, whatever order they were written in.
TEST_F(ErtkitTest, TreeListsDepthFirstInListingOrder) {
  const auto file = dir_ / "f.cfb";
  // A trailing "/" marks a storage in this notation; the other names are streams with their
  // contents.
  WriteCompoundFile(file, {{"Zeta", "z"},
                           {"S/", ""},
                           {"S/inner", Pattern(5000, 1)},
                           {"S/T/", ""},
                           {"S/T/x", ""},
                           {"ab", "12"}});
  const Result result = Ertkit("tree " + ShellQuote(file));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "S\tstorage\t0\nS/T\tstorage\t0\nS/T/x\tstream\t0\nS/inner\tstream\t5000\n"
            "ab\tstream\t2\nZeta\tstream\t1\n");
  // Element names are matched without regard to case, so s/INNER finds S/inner.
  EXPECT_EQ(Ertkit("cat " + ShellQuote(file) + " s/INNER").out, Pattern(5000, 1));
}

TEST_F(ErtkitTest, FailuresExitNonZeroWithOneLine) {
  const auto file = dir_ / "f.cfb";
  WriteCompoundFile(file, {{"a", "1"}});
  // 1000 bytes are more than the 512-byte header of a compound file, so the file is refused for
  // its contents and not for being too short.
  WriteFileBytes(dir_ / "text.txt", std::string(1000, 'x'));
  // The cases are a file that does not exist, one that is no compound file, an element that is
  // absent, a path that goes below the stream a, and a missing operand.
  for (const std::string& args :
       {"tree " + ShellQuote(dir_ / "missing.cfb"), "tree " + ShellQuote(dir_ / "text.txt"),
        "cat " + ShellQuote(file) + " nothing", "cat " + ShellQuote(file) + " a/b",
        std::string("tree")}) {
    const Result result = Ertkit(args);
    EXPECT_NE(result.status, 0) << args;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
  }
  EXPECT_NE(
      Ertkit("tree " + ShellQuote(dir_ / "text.txt")).out.find("не является составным файлом"),
      std::string::npos);
}

// "%" is escaped along with the unsafe characters, as in 100% to 100%25; otherwise pack could not
// tell an escape from a name that merely contains one.
TEST_F(ErtkitTest, UnpackEscapesUnsafeNamesAndPackRestoresThem) {
  const auto file = dir_ / "f.cfb";
  WriteCompoundFile(file, {{"..", "dots"},
                           {"./", ""},
                           {"./x", "1"},
                           {"100%", "pct"},
                           {"tab\tname", "t"},
                           {"Картинка", "k"},
                           {"sep_here", "s"}});
  // A name no writer of ours makes, but a file may hold: patch '_' to '/'.
  RawFile raw(ReadFileBytes(file));
  for (uint32_t i = 0; i < raw.entries.size(); ++i) {
    // An entry starts with its name in UTF-16LE, two bytes per character. "sep" takes bytes 0 to
    // 5, so byte 6 is the low byte of "_"; the high byte is zero for "/" too and can stay.
    if (raw.entries[i].name == u"sep_here") raw.bytes[raw.EntryOffset(i) + 6] = '/';
  }
  WriteFileBytes(file, raw.bytes);
  const auto out = dir_ / "out";
  // An ASSERT, because the lines below walk the folder that this call makes.
  ASSERT_EQ(Ertkit("unpack " + ShellQuote(file) + " " + ShellQuote(out)).status, 0);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
    names.insert(std::filesystem::relative(entry.path(), out).string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"%2E%2E", "%2E", "%2E/x", "100%25", "tab%09name",
                                          "Картинка", "sep%2Fhere"}));
  EXPECT_EQ(ReadFileBytes(out / "%2E%2E"), "dots");

  std::filesystem::remove(out / "sep%2Fhere");  // '/' cannot be created again
  const auto packed = dir_ / "packed.cfb";
  ASSERT_EQ(Ertkit("pack " + ShellQuote(out) + " " + ShellQuote(packed)).status, 0);
  // The original tree without the removed element: names and contents both survive the round trip.
  EXPECT_EQ(ReadCompoundFile(packed), (Tree{{"..", "dots"},
                                            {"./", ""},
                                            {"./x", "1"},
                                            {"100%", "pct"},
                                            {"tab\tname", "t"},
                                            {"Картинка", "k"}}));
}

// Checks the tree output against an independent reader, Python's olefile, on the shared sample
// files. Skips when the samples or that module are absent.
TEST_F(ErtkitTest, TreeOfSamplesMatchesOlefile) {
  const std::filesystem::path samples = std::filesystem::path(ERT_SHARED_DIR) / "samples";
  if (!std::filesystem::is_directory(samples)) GTEST_SKIP() << "no shared samples";
  if (Shell("/usr/bin/python3 -c 'import olefile' 2>/dev/null").status != 0) {
    GTEST_SKIP() << "python3-olefile is not installed";
  }
  // Prints the same path, kind and size lines as ertkit tree, with 0 for storages. The script is
  // passed to the shell inside double quotes, so it may use only single quotes itself.
  const std::string script =
      "import olefile,sys\n"
      "o=olefile.OleFileIO(sys.argv[1])\n"
      "for e in o.listdir(streams=True,storages=True):\n"
      "  t=o.get_type(e)\n"
      "  print('/'.join(e),'storage' if t==1 else 'stream',o.get_size(e) if t==2 else "
      "0,sep='\\t')\n";
  for (const auto& entry : std::filesystem::directory_iterator(samples)) {
    if (entry.path().filename() == "README.md") continue;
    // Both listings are sorted because only their lines are compared, not the order in which each
    // reader visits the elements.
    const Result ours = Shell(kErtkit.string() + " tree " + ShellQuote(entry.path()) + " | sort");
    const Result theirs =
        Shell("/usr/bin/python3 -c \"" + script + "\" " + ShellQuote(entry.path()) + " | sort");
    EXPECT_EQ(ours.status, 0);
    // Two empty outputs would compare equal below, so an empty one is ruled out first.
    EXPECT_FALSE(ours.out.empty());
    EXPECT_EQ(ours.out, theirs.out) << entry.path();
  }
}

}  // namespace
}  // namespace cfb::testing
