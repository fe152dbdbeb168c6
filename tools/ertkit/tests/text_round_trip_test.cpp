// ertkit unpack --text, pack and diff, run as the program: the byte-identical
// round trip, edited texts, and what each refuses.
#include <gtest/gtest.h>

#include "container/cfb/tests/cfb_test_util.h"
#include "tools/ertkit/element_tree.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Checks unpack --text, where a stream's raw bytes can have a readable .txt beside them, together
// with pack and diff. Files are samples, ertbench output or small compound files written with
// chosen bytes. An untouched folder must pack to the original bytes; in an edited one pack has to
// find which form of a stream changed. Exit codes carry much of the result: for diff 0 means
// equal, 1 different and 3 that a file could not be compared.
const fs::path kSamples = fs::path(ERT_SHARED_DIR) / "samples";

class TextRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
  }
  // unpack --text, pack, and the packed bytes must be the original's.
  void ExpectIdentical(const fs::path& file) {
    // Folder and packed file take their names from the input, so several inputs fit into one
    // scratch folder.
    const fs::path dir = dir_ / ("u_" + file.filename().string());
    const fs::path packed = dir_ / ("p_" + file.filename().string());
    ASSERT_EQ(Ertkit("unpack --text " + Q(file) + " " + Q(dir)).status, 0) << file;
    ASSERT_EQ(Ertkit("pack " + Q(dir) + " " + Q(packed)).status, 0) << file;
    EXPECT_TRUE(ReadFileBytes(packed) == ReadFileBytes(file)) << file;
  }
  cfb::testing::ScratchDir dir_;
};

TEST_F(TextRoundTripTest, EverySampleComesBackByteForByte) {
  if (!fs::is_directory(kSamples)) GTEST_SKIP() << "no shared samples";
  for (const auto& entry : fs::directory_iterator(kSamples)) {
    if (entry.path().filename() != "README.md") ExpectIdentical(entry.path());
  }
}

TEST_F(TextRoundTripTest, GeneratedFilesComeBackByteForByte) {
  ASSERT_EQ(
      Ertbench("gen md " + Q(dir_ / "g.md") + " --reports 3 --processings 2 --pictures 3").status,
      0);
  ExpectIdentical(dir_ / "g.md");
  ASSERT_EQ(Ertbench("gen ert-tree " + Q(dir_ / "tree") + " --files 3").status, 0);
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "tree")) {
    // The count goes up only for .ert files, because && stops at the first false condition. The
    // first three found are checked, in whatever order the directory yields them.
    if (entry.is_regular_file() && entry.path().extension() == ".ert" && count++ < 3) {
      ExpectIdentical(entry.path());
    }
  }
  // Without this a tree with no .ert files would pass with nothing checked.
  EXPECT_GT(count, 0);
}

TEST_F(TextRoundTripTest, OutputIsDeterministicAndTextsReadable) {
  const fs::path file = dir_ / "r.ert";
  // The lengths are given because a plain literal would end at its first zero byte. The dialog's
  // 0C 00 is 12, the size of the text after it: a brace, CR LF, a quote, six letters, a quote and
  // a brace.
  cfb::testing::WriteCompoundFile(
      file,
      {{"Dialog Stream", std::string("\xFF\x0C\x00", 3) + "{\r\n\"\xCF\xF0\xE8\xE2\xE5\xF2\"}"},
       {"Inplace description", std::string("\x03\x00", 2)},
       {"Pic/", ""},
       {"Pic/notes.txt", "abc"}});
  ASSERT_EQ(Ertkit("unpack --text " + Q(file) + " " + Q(dir_ / "a")).status, 0);
  ASSERT_EQ(Ertkit("unpack --text " + Q(file) + " " + Q(dir_ / "b")).status, 0);
  const auto files = FolderFileBytes(dir_ / "a");
  EXPECT_EQ(files, FolderFileBytes(dir_ / "b"));
  // The readable text lacks the three leading bytes and has UTF-8 letters and LF line ends.
  EXPECT_EQ(files.at("Dialog Stream.txt"), "{\n\"Привет\"}");
  EXPECT_EQ(files.count("Inplace description.txt"), 0u);  // binary: no text beside it
  // The dot in an element's name is escaped, so a name that ends in .txt is not mistaken for the
  // readable text of another element. The element's own text gets a further .txt.
  EXPECT_EQ(files.at("Pic/notes%2Etxt"), "abc");          // an element, not a readable text
  EXPECT_EQ(files.at("Pic/notes%2Etxt.txt"), "abc");
  ASSERT_EQ(Ertkit("pack " + Q(dir_ / "a") + " " + Q(dir_ / "again.ert")).status, 0);
  EXPECT_TRUE(ReadFileBytes(dir_ / "again.ert") == ReadFileBytes(file));
}

TEST_F(TextRoundTripTest, EditedTextIsPackedInWindows1251) {
  const fs::path file = dir_ / "r.ert";
  // Five bytes of text follow the count 05 00, and one zero byte after them is not counted.
  cfb::testing::WriteCompoundFile(
      file, {{"Main MetaData Stream", std::string("\xFF\x05\x00{\r\n1}", 8) + '\0'},
             {"Page.1", std::string("MOXCEL\0\1", 8)}});
  const fs::path dir = dir_ / "u";
  ASSERT_EQ(Ertkit("unpack --text " + Q(file) + " " + Q(dir)).status, 0);
  // Only the readable text is edited and the raw file beside it stays, so pack has to take the
  // text.
  WriteFileBytes(dir / "Main MetaData Stream.txt", "{\n\"Задача\"}");
  ASSERT_EQ(Ertkit("pack " + Q(dir) + " " + Q(dir_ / "e.ert")).status, 0);
  const ElementTree tree = ReadElementTree(dir_ / "e.ert");
  // The count is worked out anew: the text grew from 5 to 12 bytes once LF became CR LF and each
  // letter one byte. The zero byte at the end is kept.
  EXPECT_EQ(tree.elements.at({u"Main MetaData Stream"}).bytes,
            std::string("\xFF\x0C\x00{\r\n\"\xC7\xE0\xE4\xE0\xF7\xE0\"}", 15) + '\0');
  EXPECT_EQ(tree.elements.at({u"Page.1"}).bytes, std::string("MOXCEL\0\1", 8));

  // A character without a Windows-1251 form stops the pack and names the line.
  WriteFileBytes(dir / "Main MetaData Stream.txt", "{\n\"Задача ✓\"}");
  const Result bad = Ertkit("pack " + Q(dir) + " " + Q(dir_ / "bad.ert"));
  EXPECT_EQ(bad.status, 3);
  EXPECT_NE(bad.out.find("Main MetaData Stream.txt: line 2: the character \"✓\" (U+2713)"),
            std::string::npos)
      << bad.out;
  EXPECT_FALSE(fs::exists(dir_ / "bad.ert"));

  // Both forms of one stream edited: which one is meant cannot be told.
  WriteFileBytes(dir / "Main MetaData Stream.txt", "{\n2}");
  // The name without .txt is the raw form of the same stream.
  WriteFileBytes(dir / "Main MetaData Stream", "raw");
  const Result both = Ertkit("pack " + Q(dir) + " " + Q(dir_ / "both.ert"));
  EXPECT_EQ(both.status, 3);
  EXPECT_NE(both.out.find("were both changed"), std::string::npos) << both.out;
}

TEST_F(TextRoundTripTest, UnpackKeepsToNewFoldersOrEarlierUnpacks) {
  const fs::path file = dir_ / "r.ert";
  cfb::testing::WriteCompoundFile(file, {{"a", "1"}});
  const fs::path mine = dir_ / "mine";
  fs::create_directories(mine);
  WriteFileBytes(mine / "keep.me", "x");
  const Result refused = Ertkit("unpack --text " + Q(file) + " " + Q(mine));
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(ReadFileBytes(mine / "keep.me"), "x");

  const fs::path earlier = dir_ / "earlier";
  ASSERT_EQ(Ertkit("unpack --text " + Q(file) + " " + Q(earlier)).status, 0);
  WriteFileBytes(earlier / "user's", "old");
  cfb::testing::WriteCompoundFile(file, {{"b", "2"}});
  // No --force is needed here. The unpack removes a, which the first run wrote and the new file
  // lacks, but leaves a file it did not write.
  ASSERT_EQ(Ertkit("unpack --text " + Q(file) + " " + Q(earlier)).status, 0);
  EXPECT_EQ(ReadFileBytes(earlier / "user's"), "old");  // no unpack wrote it
  EXPECT_FALSE(fs::exists(earlier / "a"));
  EXPECT_EQ(ReadFileBytes(earlier / "b"), "2");
}

TEST_F(TextRoundTripTest, DiffOfTwoExportsOfOneReport) {
  ASSERT_EQ(Ertbench("gen demo " + Q(dir_ / "1Cv7.MD")).status, 0);
  ASSERT_EQ(Ertkit("export " + Q(dir_ / "1Cv7.MD") + " --out " + Q(dir_ / "one")).status, 0);
  fs::path report;
  // Any exported report will do; the last one the directory yields is taken.
  for (const auto& entry : fs::directory_iterator(dir_ / "one")) {
    if (entry.path().extension() == ".ert") report = entry.path();
  }
  ASSERT_FALSE(report.empty());
  const fs::path second = dir_ / "second.ert";
  EXPECT_EQ(Ertkit("diff " + Q(report) + " " + Q(report)).out, "");
  EXPECT_EQ(Ertkit("diff " + Q(report) + " " + Q(report)).status, 0);

  // Exported again with pictures: the files differ by their Picture storage only.
  ASSERT_EQ(Ertkit("export " + Q(dir_ / "1Cv7.MD") + " --pictures --out " + Q(dir_ / "two")).status,
            0);
  int with_pictures = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "one")) {
    const Result diff =
        Ertkit("diff " + Q(entry.path()) + " " + Q(dir_ / "two" / entry.path().filename()));
    // Walks the output line by line; each line must start with the nine characters of "+ Picture".
    // Equal files give no lines, so the loop has nothing to check for them.
    for (size_t at = 0, end; (end = diff.out.find('\n', at)) != std::string::npos; at = end + 1) {
      EXPECT_TRUE(diff.out.compare(at, 9, "+ Picture") == 0) << diff.out;
    }
    with_pictures += diff.status == 1;
  }
  // At least one report must differ, or the loop above would have proved nothing.
  EXPECT_GT(with_pictures, 0);

  // The same report exported again, with its dialog edited and a stream added.
  const fs::path dir = dir_ / "u";
  ASSERT_EQ(Ertkit("unpack --text " + Q(report) + " " + Q(dir)).status, 0);
  std::string dialog = ReadFileBytes(dir / "Dialog Stream.txt");
  dialog.insert(dialog.find('\n') + 1, "{\"Новая строка\"},\n");
  WriteFileBytes(dir / "Dialog Stream.txt", dialog);
  // A file without a .txt beside it is packed as a new stream; the 3 in the diff line is its size
  // in bytes.
  WriteFileBytes(dir / "Extra", "123");
  ASSERT_EQ(Ertkit("pack " + Q(dir) + " " + Q(second)).status, 0);
  const Result diff = Ertkit("diff " + Q(report) + " " + Q(second));
  EXPECT_EQ(diff.status, 1);
  EXPECT_NE(diff.out.find("+ Extra\tstream\t3\n"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("~ Dialog Stream\tstream\t"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("+++ " + second.string() + "/Dialog Stream\n@@ -1,"), std::string::npos)
      << diff.out;
  EXPECT_NE(diff.out.find("\n+{\"Новая строка\"},\n"), std::string::npos) << diff.out;
  EXPECT_EQ(Ertkit("diff " + Q(report) + " " + Q(dir_ / "missing.ert")).status, 3);
}

}  // namespace
}  // namespace ertkit
