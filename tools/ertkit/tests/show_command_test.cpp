// ertkit show: how each kind of element is shown, the same text for the same
// file, git's diff and log through it as textconv, and what it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "container/cfb/tests/cfb_test_util.h"
#include "container/cfb/tests/raw_file.h"
#include "tests/support/compound_file.h"
#include "tools/ertkit/sha256.h"
#include "tools/ertkit/shown_element.h"
#include "tools/ertkit/tests/run_ertkit.h"
#include "tools/ertkit/text_stream.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Root of the optional shared inputs. The tests check that the samples or the malformed corpus are
// there before they use them, and without them run on files they generate.
const fs::path kShared = fs::path(ERT_SHARED_DIR);

// Binary() below builds its expectations with Sha256Hex itself, so these fixed digests are what
// would catch a wrong hash.
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string bytes, digest;
  };
  // Padding takes at least one byte and an eight-byte length: 56 + 1 + 8 = 65 is over the 64-byte
  // block, so that case needs a second one. 1000000 is 15625 blocks of 64, so there the padding
  // fills a block of its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the last block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // Whole blocks only, many of them.
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // A failure reports the size, since the last case's bytes would print a million characters.
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.bytes), c.digest) << c.bytes.size();
}

// Takes LF line ends; the form stored for this name is deflated, with CR LF and no length prefix,
// as the heading expected in EachKindOfStream says.
std::string Module(const std::string& utf8) {
  return EncodeTextStream(DefaultTextForm(u"MD Programm text"), utf8, "test");
}

std::string Binary(const std::string& path, const std::string& bytes) {
  return "== " + path + "  binary, " + std::to_string(bytes.size()) + " bytes, sha256 " +
         Sha256Hex(bytes) + "\n";
}

// The name picks how the bytes are read, while the path "P" is merely printed in the heading; so
// the same bytes under two names can be shown differently, as the two cases with 0x98 are.
TEST(ShownStream, EachKindOfStream) {
  struct Case {
    const char* what;
    std::u16string name;
    std::string bytes;
    std::string shown;
  };
  // The length is passed because a zero byte would end the literal early; the other strings here
  // with zeros inside do the same.
  const std::string no_text_at_all("\x01\x02\x00\x03", 4);
  const std::string zero_inside("ab\0cd", 5);
  const std::string unassigned = "\xE0\x98\xE1";  // 0x98: no character of Windows-1251
  const std::string broken_module = "\x13\x37not deflate";
  // A prefix is 0xFF and a two-byte length, low byte first: 05 00 counts "{", CR, LF, 0xC0 and
  // "}". In the metadata 03 00 counts "{", CR and LF, and the final zero lies outside it. A shown
  // text ends in LF: one is added after "А}", but none after "{\n", which has its own.
  const Case cases[] = {
      {"a module: inflated, Cyrillic in UTF-8, CR LF as LF", u"MD Programm text",
       Module("Процедура А()\n\tСообщить(\"да\");\nКонецПроцедуры"),
       "== P  text, deflate prefix=0 crlf\nПроцедура А()\n\tСообщить(\"да\");\nКонецПроцедуры\n"},
      {"a dialog: without its length prefix", u"Dialog Stream",
       std::string("\xFF\x05\x00{\r\n\xC0}", 8), "== P  text, prefix=3 crlf\n{\nА}\n"},
      {"the metadata: without its trailing zero", u"Main MetaData Stream",
       std::string("\xFF\x03\x00{\r\n\0", 7), "== P  text, prefix=3 zero crlf\n{\n"},
      {"any name: a lone CR is a line end too", u"Notes", "a\rb\nc",
       "== P  text, prefix=0 lf\na\nb\nc\n"},
      {"a known text keeps 0x98", u"Container.Contents", unassigned,
       "== P  text, prefix=0 lf\n\xD0\xB0\xC2\x98\xD0\xB1\n"},
      {"any other name with 0x98 is binary", u"Notes", unassigned, Binary("P", unassigned)},
      {"control bytes", u"Dialog Stream", no_text_at_all, Binary("P", no_text_at_all)},
      {"a zero byte inside", u"Notes", zero_inside, Binary("P", zero_inside)},
      {"a module that does not inflate", u"MD Programm text", broken_module,
       Binary("P", broken_module)},
      {"no bytes", u"Inplace description", "", "== P  empty\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownStream("P", c.name, c.bytes), c.shown) << c.what;
}

// A line end inside a name would break its heading in two, so control characters become %XX. "%"
// itself becomes %25, which keeps a real "%0A" in a name apart from an escaped line end.
TEST(ShownStream, NamesAndStoragesStayOneLine) {
  EXPECT_EQ(ShownName(u"a\nb%c\x7F"), "a%0Ab%25c%7F");
  EXPECT_EQ(ShownName(u"Отчет"), "Отчет");
  EXPECT_EQ(ShownStorage("", {}), "== /  storage\n");
  // The class is printed in array order, byte 0 first and byte 15 last, with no regrouping of its
  // fields.
  std::array<uint8_t, 16> clsid = {};
  clsid[0] = 0xAB;
  clsid[15] = 0x01;
  EXPECT_EQ(ShownStorage("WorkBook", clsid),
            "== WorkBook/  storage class ab000000000000000000000000000001\n");
}

class ShowCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running, so the bodies start ertkit without a
    // check of their own.
    if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
  }
  fs::path Path(const std::string& name) const { return dir_.path() / name; }
  cfb::testing::ScratchDir dir_;
};

// The headings' paths, in order: "" for the root, "a/" for a storage.
std::vector<std::string> HeadingPaths(const std::string& shown) {
  std::vector<std::string> paths;
  for (size_t at = 0; at < shown.size();) {
    const size_t end = shown.find('\n', at);
    const std::string line = shown.substr(at, end - at);
    // The path lies between "== " and the first two spaces: in "== Pic/Data  binary" they are at
    // 11, and 11 - 3 = 8 characters give "Pic/Data". The root's "== /  storage" gives "/".
    if (line.starts_with("== ")) paths.push_back(line.substr(3, line.find("  ") - 3));
    at = end + 1;
  }
  return paths;
}

// What tree lists, in the same form.
std::vector<std::string> TreePaths(const fs::path& file) {
  // show prints a heading for the root but tree does not list it, so it is put in first.
  std::vector<std::string> paths = {"/"};
  const Result tree = Shell(kErtkit.string() + " tree " + Q(file));
  for (size_t at = 0; at < tree.out.size();) {
    const size_t end = tree.out.find('\n', at);
    const std::string line = tree.out.substr(at, end - at);
    const size_t tab = line.find('\t');
    // "storage" has seven characters, so whatever follows the word on tree's line does not matter.
    // The added "/" matches the headings of show.
    paths.push_back(line.substr(0, tab) + (line.substr(tab + 1, 7) == "storage" ? "/" : ""));
    at = end + 1;
  }
  return paths;
}

// Shown twice, and once more as a copy under another name (git hands
// textconv a temporary file): the same text, every element in tree's order.
TEST_F(ShowCommandTest, SameFileGivesTheSameTextInTreeOrder) {
  // Generated files join the samples, so the test has input even where the samples are absent.
  std::vector<fs::path> files;
  if (fs::is_directory(kShared / "samples")) {
    for (const auto& entry : fs::directory_iterator(kShared / "samples")) {
      if (entry.is_regular_file() && entry.path().extension() != ".md") {
        files.push_back(entry.path());
      }
    }
  }
  ASSERT_EQ(
      Ertbench("gen md " + Q(Path("1Cv7.MD")) + " --reports 3 --processings 2 --pictures 3").status,
      0);
  files.push_back(Path("1Cv7.MD"));
  ASSERT_EQ(Ertbench("gen ert-tree " + Q(Path("tree")) + " --files 1").status, 0);
  for (const auto& entry : fs::recursive_directory_iterator(Path("tree"))) {
    if (entry.path().extension() == ".ert") files.push_back(entry.path());
  }
  // Without samples, two means 1Cv7.MD and at least one generated report.
  ASSERT_GE(files.size(), 2u);
  for (const fs::path& file : files) {
    // This run takes standard error in too and the later ones do not, so equal texts also mean
    // that it printed no message.
    const Result first = Shell(kErtkit.string() + " show " + Q(file) + " 2>&1");
    ASSERT_EQ(first.status, 0) << file << ": " << first.out;
    EXPECT_EQ(Shell(kErtkit.string() + " show " + Q(file)).out, first.out) << file;
    // The name "copy" is used again for the next file, and without this option copy_file would
    // fail there.
    fs::copy_file(file, Path("copy"), fs::copy_options::overwrite_existing);
    EXPECT_EQ(Shell(kErtkit.string() + " show " + Q(Path("copy"))).out, first.out) << file;
    EXPECT_EQ(HeadingPaths(first.out), TreePaths(file)) << file;
    EXPECT_EQ(first.out.find('\r'), std::string::npos) << file;
    // Without a text element the check for CR above would prove nothing about line ends.
    EXPECT_NE(first.out.find("  text, "), std::string::npos) << file;
  }
}

TEST_F(ShowCommandTest, DamagedFileNamesFileAndElement) {
  // By hand: a stream whose size runs past its chain.
  ert_test::WriteCompoundFile(
      Path("cut.ert"),
      {{"Dialog Stream", "{}"}, {"Pic/", ""}, {"Pic/Big", std::string(20000, 'x')}});
  cfb::testing::RawFile raw(ReadFileBytes(Path("cut.ert")));
  // 0x78 is the place of the stream size in a directory entry. The chain was made for 20000 bytes,
  // which is 20480 in whole sectors of 512 or 4096, so a size of 40000 runs out of sectors.
  cfb::testing::SetU32(raw.bytes, raw.EntryOffset(raw.EntryId(u"Big")) + 0x78, 40000);
  WriteFileBytes(Path("cut.ert"), raw.bytes);
  WriteFileBytes(Path("none.ert"), "not a compound file, only text");
  struct Case {
    fs::path file;
    std::string element;  // empty: the file itself
  };
  // Storages nested deeper than any real file: refused, not walked.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "s/";
  ert_test::WriteCompoundFile(Path("deep.ert"), {{deep + "x", "1"}});
  // The second field is any text the message must hold: an element's path in «», or for deep.ert
  // the reason itself.
  std::vector<Case> cases = {{Path("cut.ert"), "«Pic/Big»"},
                             {Path("none.ert"), ""},
                             {Path("missing.ert"), ""},
                             {Path("deep.ert"), "storages nested too deep"}};
  const fs::path corpus = kShared / "corpus-malformed/compoundfiles";
  if (fs::is_directory(corpus)) {
    cases.push_back({corpus / "invalid_dir_loop.dat", "«Storage 1»"});
    cases.push_back({corpus / "invalid_dir_size1.dat", "«Storage 1/Stream 1»"});
    cases.push_back({corpus / "invalid_magic.dat", ""});
  }
  for (const Case& c : cases) {
    // The order of the redirections matters: standard error first goes to where the output is
    // read, then standard output is dropped. The other way round both would be dropped. A hang is
    // ended by timeout, whose own status is not the 3 expected.
    const Result shown =
        Shell("timeout 20 " + kErtkit.string() + " show " + Q(c.file) + " 2>&1 >/dev/null");
    EXPECT_EQ(shown.status, 3) << c.file << ": " << shown.out;
    EXPECT_TRUE(shown.out.starts_with("ertkit show: ")) << shown.out;
    EXPECT_NE(shown.out.find(c.file.string()), std::string::npos) << shown.out;
    // An empty element is found in any text, so for those cases the file's name above is the real
    // check.
    EXPECT_NE(shown.out.find(c.element), std::string::npos) << shown.out;
    EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 1) << shown.out;
  }
  // A wrong count of arguments gives 2, apart from the 3 of a file that cannot be shown.
  EXPECT_EQ(Ertkit("show").status, 2);
  EXPECT_EQ(Ertkit("show a b").status, 2);
}

// A FIFO with no writer would block an open for reading for ever.
TEST_F(ShowCommandTest, FifoIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(Path("pipe.ert").c_str(), 0644), 0);
  const Result shown =
      Shell("timeout 10 " + kErtkit.string() + " show " + Q(Path("pipe.ert")) + " 2>&1");
  EXPECT_EQ(shown.status, 3) << shown.out;
  EXPECT_NE(shown.out.find(Path("pipe.ert").string()), std::string::npos) << shown.out;
  // The reason is checked as well, so a refusal for something other than the file's kind does not
  // pass.
  EXPECT_NE(shown.out.find("не обычный файл"), std::string::npos) << shown.out;
}

// git run in repo with no user's or system's configuration: only what the
// test sets (options: more "-c" settings).
std::string GitIn(const fs::path& repo, const std::string& options) {
  // The callers append the subcommand directly, so options, when not empty, must end in a space.
  // They also join two such commands with && in one shell: the variables hold for one git run and
  // the cd is repeated, so repo must be an absolute path.
  return "cd " + Q(repo) +
         " && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -c "
         "user.name=t -c user.email=t@example.com " +
         options;
}

// The README's set-up in a new repository: a module line edited and a
// picture changed show as a line change each in git diff and git log -p.
TEST_F(ShowCommandTest, GitDiffAndLogThroughTextconv) {
  if (Shell("git --version >/dev/null 2>&1").status != 0) GTEST_SKIP() << "no git";
  const fs::path repo = Path("repo");
  fs::create_directories(repo);
  const std::string git = GitIn(repo, "");
  ASSERT_EQ(Shell(git + "init -q . 2>&1").status, 0);
  WriteFileBytes(repo / ".gitattributes", "*.ert diff=ertkit\n*.ert -merge\n");
  // ShellWord keeps the program and its argument "show" together as one value of the setting; git
  // adds the file's name when it runs the command.
  ASSERT_EQ(
      Shell(git + "config diff.ertkit.textconv " + ShellWord(kErtkit.string() + " show")).status,
      0);
  ASSERT_EQ(Shell(git + "config diff.ertkit.cachetextconv true").status, 0);
  // The sizes, 7 and 8 bytes, differ as well as the digests, and the zero bytes make both pictures
  // binary.
  const std::string old_picture("BM\0\0old", 7), new_picture("BM\0\0new!", 8);
  auto write_report = [&](const std::string& greeting, const std::string& picture) {
    ert_test::WriteCompoundFile(
        repo / "Отчет.ert", {{"Dialog Stream", EncodeTextStream(DefaultTextForm(u"Dialog Stream"),
                                                                "{\"Диалог\"}", "t")},
                             {"MD Programm text", Module("Процедура Сформировать()\n\tСообщить(\"" +
                                                         greeting + "\");\nКонецПроцедуры")},
                             {"Picture/", ""},
                             {"Picture/__Picture.00000001", picture}});
  };
  write_report("Привет", old_picture);
  ASSERT_EQ(Shell(git + "add -A && " + git + "commit -qm one 2>&1").status, 0);
  write_report("Пока", new_picture);
  ASSERT_EQ(Shell(git + "commit -qam two 2>&1").status, 0);

  // The old and new lines stand directly together, so a match also shows that the edit touched a
  // single line of the module.
  const std::string changed_lines = "-\tСообщить(\"Привет\");\n+\tСообщить(\"Пока\");\n";
  const std::string changed_picture = "-" + Binary("Picture/__Picture.00000001", old_picture) +
                                      "+" + Binary("Picture/__Picture.00000001", new_picture);
  // By default git would print the Cyrillic file name as quoted octal escapes, and the check of
  // the "---" and "+++" lines would fail.
  const Result diff = Shell(git + "-c core.quotepath=false diff HEAD~1 HEAD 2>&1");
  ASSERT_EQ(diff.status, 0) << diff.out;
  EXPECT_NE(diff.out.find("--- a/Отчет.ert\n+++ b/Отчет.ert\n"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find(changed_lines), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find(changed_picture), std::string::npos) << diff.out;
  EXPECT_EQ(diff.out.find("Binary files"), std::string::npos) << diff.out;

  const Result log = Shell(git + "log -p --format=commit:%s 2>&1");
  ASSERT_EQ(log.status, 0) << log.out;
  const size_t one = log.out.find("commit:one\n");
  ASSERT_NE(one, std::string::npos) << log.out;
  // log prints the newest commit first, so the change of "two" must come before the heading of
  // "one". A change that is missing gives npos, which is not less, and fails too.
  EXPECT_LT(log.out.find(changed_lines), one) << log.out;
  // The first commit adds the whole text.
  EXPECT_NE(log.out.find("+== MD Programm text  text, deflate prefix=0 crlf\n"
                         "+Процедура Сформировать()\n+\tСообщить(\"Привет\");\n",
                         one),
            std::string::npos)
      << log.out;
  // cachetextconv kept the texts in git's notes, and a second look reads them.
  EXPECT_NE(Shell(git + "for-each-ref refs/notes/textconv/ertkit").out, "");
  EXPECT_EQ(Shell(git + "log -p --format=commit:%s 2>&1").out, log.out);
}

// The README's "-merge": a report changed on two branches is a conflict
// that leaves our file whole, never bytes of both; either side then resolves it.
TEST_F(ShowCommandTest, BinaryMergeKeepsOneSideWhole) {
  if (Shell("git --version >/dev/null 2>&1").status != 0) GTEST_SKIP() << "no git";
  const fs::path repo = Path("repo");
  fs::create_directories(repo);
  const std::string git = GitIn(repo, "-c core.quotepath=false ");
  // The branch is named here because the later checkout of main must not depend on git's default.
  ASSERT_EQ(Shell(git + "init -q -b main . 2>&1").status, 0);
  // -text keeps git from converting line ends, so the files can be compared byte for byte after a
  // checkout.
  WriteFileBytes(repo / ".gitattributes", "*.ert -text -merge diff=ertkit\n");
  auto write_report = [&](const std::string& text) {
    ert_test::WriteCompoundFile(repo / "R.ert", {{"MD Programm text", Module(text)}});
    return ReadFileBytes(repo / "R.ert");
  };
  write_report("Сообщить(1);\nСообщить(2);\nСообщить(3);\nСообщить(4);\nСообщить(5);");
  ASSERT_EQ(Shell(git + "add -A && " + git + "commit -qm base 2>&1").status, 0);
  // Theirs edits the last line and ours the first. A merge by lines could join two edits so far
  // apart without a conflict, so the conflict expected below comes from -merge.
  const std::string theirs =
      write_report("Сообщить(1);\nСообщить(2);\nСообщить(3);\nСообщить(4);\nСообщить(55);");
  // The new branch takes the edited file along uncommitted, so the commit lands on other and main
  // stays at the base.
  ASSERT_EQ(Shell(git + "checkout -qb other && " + git + "commit -qam theirs 2>&1").status, 0);
  ASSERT_EQ(Shell(git + "checkout -q main 2>&1").status, 0);
  const std::string ours =
      write_report("Сообщить(11);\nСообщить(2);\nСообщить(3);\nСообщить(4);\nСообщить(5);");
  ASSERT_EQ(Shell(git + "commit -qam ours 2>&1").status, 0);

  const Result merge = Shell(git + "merge other 2>&1");
  EXPECT_EQ(merge.status, 1) << merge.out;
  EXPECT_NE(merge.out.find("CONFLICT"), std::string::npos) << merge.out;
  // UU means changed on both sides and unresolved; being the whole output, it also shows that
  // nothing else changed.
  EXPECT_EQ(Shell(git + "status --porcelain").out, "UU R.ert\n");
  EXPECT_TRUE(ReadFileBytes(repo / "R.ert") == ours);
  // --theirs takes the other branch's whole file while the merge is still open; add marks the
  // conflict as resolved, and without it the commit would be refused.
  ASSERT_EQ(Shell(git + "checkout --theirs R.ert && " + git + "add R.ert && " + git +
                  "commit -qm merged 2>&1")
                .status,
            0);
  EXPECT_TRUE(ReadFileBytes(repo / "R.ert") == theirs);
}

}  // namespace
}  // namespace ertkit
