// The reason ertkit gives is the true one, as the user meets it: a folder
// that takes no new files, a file whose owner and group a rewrite cannot
// keep, a read-only folder (the files' own state still decides), a missing
// file. Permissions matter here, so the runs are made as the user nobody
// (the tests run as root, who may write anything); they skip when that is
// impossible.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "exporter/tests/md_fixture.h"
#include "optimizer/tests/fixture/ert_fixture.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using testing::kErtkit;
using testing::Q;
using testing::Result;
using testing::Shell;

// Supplementary groups are dropped too, since one kept from root could still open files through
// their group rights. The closing space lets the program's path follow directly.
const std::string kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class TrueReasonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
    // Opens the scratch folder to everyone, so that a refusal comes from the file or folder a test
    // prepares and not from the one above them.
    fs::permissions(dir_.path(), fs::perms::all, fs::perm_options::add);
  }
  void NeedNobody() {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run ertkit as another user";
    // A trial run tests two things at once: that setpriv works here and that nobody can reach the
    // built program.
    if (Shell(kAsNobody + kErtkit.string() + " --help >/dev/null 2>&1").status != 0) {
      GTEST_SKIP() << "cannot run ertkit as nobody (no setpriv, or the build is out of reach)";
    }
  }
  // Standard error is joined to the output, so Result::out holds the messages too. The arguments
  // go to the shell as they are; a path has to pass through Q first.
  Result AsNobody(const std::string& args) {
    return Shell(kAsNobody + kErtkit.string() + " " + args + " 2>&1");
  }
  // Writes as the user running the tests, not as nobody, so under root the file belongs to root.
  void Write(const fs::path& file, const std::string& dialog, const std::string& metadata) {
    ostrina_test::WriteCompoundFile(file, ostrina_test::ErtElements(dialog, metadata));
  }
  ostrina_test::ScratchDir dir_;
};

TEST_F(TrueReasonTest, ExportIntoAFolderThatTakesNoNewFiles) {
  NeedNobody();
  const fs::path md = dir_.path() / "1Cv7.MD";
  karvel::testing::MdFixture fixture;
  fixture.entries = {{.report = true, .id = "4", .name = "Остатки", .dialog = "d"}};
  karvel::testing::WriteMd(md, fixture);
  const fs::path out = dir_.path() / "OutExtForms";
  fs::create_directory(out);
  // Mode 0555 lets nobody list and enter root's folder but not create in it. The folder is made
  // beforehand so that creating the .ert file is the step that fails.
  fs::permissions(out, static_cast<fs::perms>(0555));
  const Result result = AsNobody("export " + Q(md));
  EXPECT_EQ(result.status, 3) << result.out;
  // The comparison stops at the details, whose wording is left open; the code inside them is
  // checked on its own below.
  EXPECT_TRUE(Contains(result.out, "Не удалось записать файл " + (out / "Остатки.ert").string() +
                                       ": нет прав на создание файлов в папке " + out.string() +
                                       ". Подробности: "))
      << result.out;
  EXPECT_TRUE(Contains(result.out, "(STG_E_ACCESSDENIED 0x80030005).")) << result.out;
  EXPECT_FALSE(Contains(result.out, "только для чтения")) << result.out;
}

// Nothing creates 1Cv7.MD in the scratch folder. Being absent does not depend on rights, so this
// test runs without switching users.
TEST_F(TrueReasonTest, MissingFileIsAFileNotAnElement) {
  const Result result = testing::Ertkit("export " + Q(dir_.path() / "1Cv7.MD"));
  EXPECT_EQ(result.status, 3) << result.out;
  EXPECT_TRUE(Contains(result.out, (dir_.path() / "1Cv7.MD").string() + ": файл не найден."))
      << result.out;
  EXPECT_TRUE(Contains(result.out, "(STG_E_FILENOTFOUND 0x80030002).")) << result.out;
  EXPECT_FALSE(Contains(result.out, "элемент не найден")) << result.out;
}

TEST_F(TrueReasonTest, OwnerAndGroupThatARewriteCannotKeep) {
  NeedNobody();
  const fs::path file = dir_.path() / "root.ert";
  Write(file, ostrina_test::kUnboundDialog, ostrina_test::BigMetaData(20000));
  const std::string before = ostrina_test::ReadFileBytes(file);
  // With the file writable and the folder open, ownership is the one obstacle left: a replacement
  // made by nobody would be nobody's, and only a privileged process can give it back to root.
  fs::permissions(file, static_cast<fs::perms>(0666));  // root's, writable by anyone
  const Result result = AsNobody("optimize " + Q(dir_.path()));
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_TRUE(Contains(result.out, file.string() +
                                       "  пропущен: нельзя сохранить владельца и группу файла "
                                       "при его замене (STG_E_CANTSAVE 0x80030103)\n"))
      << result.out;
  EXPECT_EQ(ostrina_test::ReadFileBytes(file), before);
  // The first run left the file as it was, so a second one meets the same obstacle and must report
  // it as a fixed word.
  const Result json = AsNobody("optimize --json " + Q(dir_.path()));
  EXPECT_TRUE(Contains(json.out, "\"owner-not-kept\"")) << json.out;

  // The same for an exported file that would replace root's.
  const fs::path md = dir_.path() / "md" / "1Cv7.MD";
  fs::create_directories(md.parent_path());
  karvel::testing::MdFixture fixture;
  fixture.entries = {{.report = true, .id = "4", .name = "Остатки", .dialog = "d"}};
  karvel::testing::WriteMd(md, fixture);
  const fs::path out = md.parent_path() / "OutExtForms";
  // This first export runs as the tests' own user, which makes the exported file root's. The
  // rights below can be widened only after it, once the folder and the file exist.
  ASSERT_EQ(testing::Ertkit("export " + Q(md)).status, 0);
  fs::permissions(md.parent_path(), fs::perms::all, fs::perm_options::add);
  fs::permissions(out, fs::perms::all, fs::perm_options::add);
  fs::permissions(out / "Остатки.ert", static_cast<fs::perms>(0666));
  const Result exported = AsNobody("export " + Q(md));
  EXPECT_EQ(exported.status, 3) << exported.out;
  EXPECT_TRUE(Contains(exported.out, "Не удалось записать файл " + (out / "Остатки.ert").string() +
                                         ": нельзя сохранить владельца и группу файла при его "
                                         "замене. Подробности: "))
      << exported.out;
  // The file is 0666, so blaming missing write access would be false.
  EXPECT_FALSE(Contains(exported.out, "нет доступа на запись")) << exported.out;
}

// In a folder that takes no new files, what each file is still decides:
// only the one that would be rewritten is skipped for the folder.
TEST_F(TrueReasonTest, ReadOnlyFolderDoesNotMaskWhatAFileIs) {
  NeedNobody();
  // A folder of its own can change owner and lose its write rights while the scratch folder around
  // it stays open.
  const fs::path tree = dir_.path() / "tree";
  fs::create_directory(tree);
  Write(tree / "bound.ert", ostrina_test::kBoundDialog, ostrina_test::BigMetaData(5000));
  ostrina_test::WriteCompoundFile(
      tree / "minimal.ert", ostrina_test::Optimized(ostrina_test::ErtElements(
                                ostrina_test::kUnboundDialog, ostrina_test::BigMetaData(5000))));
  Write(tree / "shrinks.ert", ostrina_test::kUnboundDialog, ostrina_test::BigMetaData(5000));
  // 600 bytes are more than the 512-byte header of a compound file, so the missing signature is
  // the reason and not the length.
  ostrina_test::WriteFileBytes(tree / "text.ert", std::string(600, 'x'));
  // Handing the tree to nobody rules out the owner-and-group reason of the test above; only the
  // folder's mode remains.
  ASSERT_EQ(Shell("chown -R 65534:65534 " + Q(tree)).status, 0);
  fs::permissions(tree, static_cast<fs::perms>(0555));
  const Result result = AsNobody("optimize " + Q(tree));
  fs::permissions(tree, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(result.status, 1) << result.out;
  // The whole output is compared, which also proves silence: the bound and the already minimal
  // file get no line, yet both count among the 4.
  EXPECT_EQ(result.out,
            (tree / "shrinks.ert").string() + "  пропущен: нет прав на создание файлов в папке " +
                tree.string() + " (STG_E_ACCESSDENIED 0x80030005)\n" +
                (tree / "text.ert").string() +
                "  пропущен: не является составным файлом: нет подписи составного файла "
                "(STG_E_INVALIDHEADER 0x800300FB)\n"
                "Обработано 4 файлов, оптимизировано 0\n")
      << result.out;
  fs::permissions(tree, static_cast<fs::perms>(0555));
  const Result json = AsNobody("optimize --json " + Q(tree));
  fs::permissions(tree, fs::perms::owner_all, fs::perm_options::add);
  // Unlike the text report, the JSON one gives a reason for each of the four files.
  for (const char* part :
       {"\"bound\"", "\"already-minimal\"", "\"folder-not-writable\"", "\"not-compound-file\""}) {
    EXPECT_TRUE(Contains(json.out, part)) << part << "\n" << json.out;
  }
}

}  // namespace
}  // namespace ertkit
