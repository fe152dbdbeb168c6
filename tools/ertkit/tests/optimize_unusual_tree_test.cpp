// ertkit optimize, run as the program, on what a tree may hold besides plain
// reports: names with blanks at their ends, folders the user may not list,
// paths longer than the system takes, pipes, sockets and devices, and a
// file-size limit. Each run ends by itself, with its reason in the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>

#include "optimizer/tests/fixture/ert_fixture.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using ostrina_test::BigMetaData;
using ostrina_test::ErtElements;
using ostrina_test::kUnboundDialog;
using ostrina_test::Optimized;
using ostrina_test::ReadCompoundFile;
using ostrina_test::ReadFileBytes;
using testing::kErtkit;
using testing::Q;
using testing::Result;
using testing::Shell;
using testing::ShellWord;

const fs::path kFields = fs::path(ERT_SOURCE_DIR) / "tools/ertkit/tests/json_fields.py";
const fs::path kSchemas = fs::path(ERT_SOURCE_DIR) / "docs/schema";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class OptimizeUnusualTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
  }
  // An unbound report that shrinks.
  void Report(const fs::path& file) {
    fs::create_directories(file.parent_path());
    ostrina_test::WriteCompoundFile(file, unbound_);
  }
  bool IsOptimized(const fs::path& file) { return ReadCompoundFile(file) == Optimized(unbound_); }
  // Fields of a JSON document that ertkit printed, checked against the
  // command's schema: the lines of a Python expression over it (`d`).
  std::string Fields(const std::string& document, const std::string& expression) {
    const fs::path file = dir_.path() / "document.json";
    ostrina_test::WriteFileBytes(file, document);
    const Result result = Shell("python3 " + Q(kFields) + " " + Q(kSchemas) + " " + Q(file) + " " +
                                ShellWord(expression) + " 2>/dev/null");
    EXPECT_EQ(result.status, 0) << document;
    return result.out;
  }

  const ostrina_test::ElementTree unbound_ = ErtElements(kUnboundDialog, BigMetaData(20000));
  ostrina_test::ScratchDir dir_;
};

// The chosen folder is the folder: blanks at the ends of folder and file
// names are part of the names, a sibling without them is never touched, and
// a name that ends in a blank names its own file.
TEST_F(OptimizeUnusualTreeTest, BlanksAtTheEndsOfNamesArePartOfTheNames) {
  const std::string kFiles[] = {" h5/a.ert", " h5/b.ert ", " h5/\tc.ert", " h5/d.ert\t",
                                "h5/a.ert",  "h5 /a.ert",  "\th5/a.ert"};
  for (const std::string& name : kFiles) Report(dir_.path() / name);
  const struct {
    std::string chosen;  // relative to the scratch folder, as a user types it there
    std::set<std::string> touched;
  } kCases[] = {
      {" h5", {" h5/a.ert", " h5/b.ert ", " h5/\tc.ert", " h5/d.ert\t"}},
      {"h5 ", {"h5 /a.ert"}},
      {"\th5/", {"\th5/a.ert"}},
      {"h5", {"h5/a.ert"}},
  };
  std::set<std::string> done;
  for (const auto& c : kCases) {
    const Result run = Shell("cd " + Q(dir_.path()) + " && " + kErtkit.string() + " optimize " +
                             ShellWord(c.chosen) + " 2>&1");
    EXPECT_EQ(run.status, 0) << c.chosen << "\n" << run.out;
    EXPECT_TRUE(Contains(run.out, "оптимизировано " + std::to_string(c.touched.size())))
        << c.chosen << "\n"
        << run.out;
    EXPECT_FALSE(Contains(run.out, "пропущен")) << run.out;
    for (const std::string& name : c.touched) {
      EXPECT_TRUE(Contains(run.out, name + "  ")) << c.chosen << ": " << name << "\n" << run.out;
    }
    done.insert(c.touched.begin(), c.touched.end());
    for (const std::string& name : kFiles) {
      EXPECT_EQ(IsOptimized(dir_.path() / name), done.count(name) == 1)
          << "after \"" << c.chosen << "\": \"" << name << "\"";
    }
  }
}

// As a user without rights (nobody): a subfolder of mode 000 or 0311 is a
// failure with its skip line and status 1, counted under "skipped" in the
// JSON, while the rest is handled; a chosen folder that cannot be listed
// stops the run with status 3, naming it.
TEST_F(OptimizeUnusualTreeTest, FoldersThatCannotBeListedAreFailures) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run ertkit as another user";
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (Shell(as_nobody + kErtkit.string() + " --help >/dev/null 2>&1").status != 0) {
    GTEST_SKIP() << "cannot run ertkit as nobody (no setpriv, or the build is out of reach)";
  }
  const fs::path tree = dir_.path() / "tree";
  for (const char* name : {"a.ert", "locked/b.ert", "search-only/c.ert", "sub/d.ert"}) {
    Report(tree / name);
  }
  fs::permissions(dir_.path(), fs::perms::all, fs::perm_options::add);
  ASSERT_EQ(Shell("chown -R 65534:65534 " + Q(tree)).status, 0);
  fs::permissions(tree / "locked", fs::perms::none);
  fs::permissions(tree / "search-only", static_cast<fs::perms>(0311));
  const std::string optimize = as_nobody + kErtkit.string() + " optimize ";
  const std::string kDenied = "  пропущен: не удалось прочитать папку (нет доступа)";

  const Result plain = Shell(optimize + Q(tree) + " 2>&1");
  EXPECT_EQ(plain.status, 1) << plain.out;
  EXPECT_TRUE(Contains(plain.out, (tree / "locked/").string() + kDenied + "\n")) << plain.out;
  EXPECT_TRUE(Contains(plain.out, (tree / "search-only/").string() + kDenied + "\n")) << plain.out;
  EXPECT_TRUE(Contains(plain.out, "Обработано 2 файлов, оптимизировано 2")) << plain.out;
  EXPECT_TRUE(IsOptimized(tree / "a.ert"));
  EXPECT_TRUE(IsOptimized(tree / "sub/d.ert"));
  EXPECT_FALSE(IsOptimized(tree / "locked/b.ert"));

  const Result json = Shell(optimize + Q(tree) + " --json 2>/dev/null");
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(Fields(json.out,
                   "[d['totals']['found'], d['totals']['skipped']] + "
                   "[f['path'] + ' ' + f['skip']['code'] for f in d['files'] if f['skip']]"),
            "2\n2\n" + (tree / "locked/").string() + " folder-unlisted\n" +
                (tree / "search-only/").string() + " folder-unlisted\n");

  for (const char* options : {"", " --json", " --dry-run"}) {
    const Result stopped = Shell(optimize + Q(tree / "locked") + options + " 2>&1");
    EXPECT_EQ(stopped.status, 3) << options << "\n" << stopped.out;
    EXPECT_TRUE(Contains(stopped.out, "Не удалось прочитать выбранную папку " +
                                          (tree / "locked/").string() + " (нет доступа)"))
        << stopped.out;
    EXPECT_FALSE(Contains(stopped.out, "Обработано")) << stopped.out;
  }
}

// A folder or a file whose path is longer than the system takes gets its
// skip line, and the run still ends with status 1.
TEST_F(OptimizeUnusualTreeTest, PathsLongerThanTheSystemTakesAreSkipped) {
  Report(dir_.path() / "a.ert");
  const ostrina_test::PathsTooLong deep(dir_.path());
  for (const char* options : {" --dry-run", ""}) {
    const Result run = Shell(kErtkit.string() + " optimize " + Q(dir_.path()) + options + " 2>&1");
    EXPECT_EQ(run.status, 1) << options;
    EXPECT_TRUE(Contains(run.out, deep.unlisted_folder +
                                      "  пропущен: не удалось прочитать папку (путь длиннее "
                                      "допустимого системой)\n"));
    EXPECT_TRUE(
        Contains(run.out, deep.long_file + "  пропущен: путь длиннее допустимого системой\n"));
    EXPECT_TRUE(Contains(run.out, "Обработано 2 файлов, оптимизировано 1")) << options;
  }
  const Result json = Shell(kErtkit.string() + " optimize " + Q(dir_.path()) + " --json");
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(Fields(json.out, "sorted(f['skip']['code'] for f in d['files'] if f['skip'])"),
            "folder-unlisted\npath-too-long\n");
}

// A pipe, a socket or a device among the reports is never opened or waited
// on, whatever the mode: the run ends at once, the file gets "не обычный
// файл". Each run is under `timeout 10`, which a hang turns into status 124.
TEST_F(OptimizeUnusualTreeTest, FilesThatAreNotRegularAreNeverWaitedOn) {
  const struct {
    const char* kind;
    std::string make;  // a shell line that makes x.ert in the current folder
  } kKinds[] = {
      {"fifo", "mkfifo x.ert"},
      {"socket", "python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"x.ert\")'"},
      {"device", "ln -s /dev/null x.ert"},
  };
  for (const auto& k : kKinds) {
    const fs::path tree = dir_.path() / k.kind;
    fs::create_directories(tree);
    Report(tree / "a.ert");
    ASSERT_EQ(Shell("cd " + Q(tree) + " && " + k.make).status, 0) << k.kind;
    for (const char* options : {" --json", " --dry-run", ""}) {
      const Result run =
          Shell("timeout 10 " + kErtkit.string() + " optimize " + Q(tree) + options + " 2>&1");
      EXPECT_EQ(run.status, 1) << k.kind << options << "\n" << run.out;
      if (std::string(options) == " --json") {
        EXPECT_TRUE(Contains(run.out, "\"code\": \"not-regular-file\"")) << k.kind << run.out;
        EXPECT_TRUE(Contains(run.out, "\"reason\": \"не обычный файл")) << k.kind << run.out;
      } else {
        EXPECT_TRUE(Contains(run.out, (tree / "x.ert").string() + "  пропущен: не обычный файл"))
            << k.kind << options << "\n"
            << run.out;
      }
    }
    EXPECT_TRUE(IsOptimized(tree / "a.ert")) << k.kind;
  }
  // The export's metadata file: refused with the reason, not waited on.
  ASSERT_EQ(Shell("mkfifo " + Q(dir_.path() / "1Cv7.MD")).status, 0);
  for (const char* command : {"list", "export"}) {
    const Result run = Shell("timeout 10 " + kErtkit.string() + " " + command + " " +
                             Q(dir_.path() / "1Cv7.MD") + " 2>&1");
    EXPECT_EQ(run.status, 3) << command << "\n" << run.out;
    EXPECT_TRUE(Contains(run.out, (dir_.path() / "1Cv7.MD").string() +
                                      ": это не обычный файл (канал, устройство или сокет)"))
        << run.out;
  }
}

// Past a file-size limit a rewrite fails with EFBIG: that is no room for the
// file, told as a full disk, and the file stays as it was.
TEST_F(OptimizeUnusualTreeTest, FileSizeLimitReadsAsAFullDisk) {
  ostrina_test::ElementTree large = unbound_;
  large["Big"] = std::string(60000, 'b');  // the rewrite is larger than the limit
  ostrina_test::WriteCompoundFile(dir_.path() / "a.ert", large);
  const std::string before = ReadFileBytes(dir_.path() / "a.ert");
  for (const char* options : {"", " --json"}) {
    const Result run = Shell("ulimit -f 40 && timeout 10 " + kErtkit.string() + " optimize " +
                             Q(dir_.path()) + options + " 2>&1");
    EXPECT_EQ(run.status, 1) << options << "\n" << run.out;
    EXPECT_TRUE(Contains(run.out, "нет места на диске")) << run.out;
    EXPECT_TRUE(Contains(run.out, options[0] ? "\"code\": \"disk-full\"" : "a.ert  пропущен: "))
        << run.out;
    EXPECT_EQ(ReadFileBytes(dir_.path() / "a.ert"), before);
  }
  // The library's one-file replacement meets the same limit the same way.
  fs::create_directories(dir_.path() / "in");
  ostrina_test::WriteFileBytes(dir_.path() / "in/big", std::string(60000, 'b'));
  const Result pack = Shell("ulimit -f 40 && timeout 10 " + kErtkit.string() + " pack " +
                            Q(dir_.path() / "in") + " " + Q(dir_.path() / "packed") + " 2>&1");
  EXPECT_EQ(pack.status, 3) << pack.out;
  EXPECT_TRUE(Contains(pack.out, "STG_E_MEDIUMFULL")) << pack.out;
}

}  // namespace
}  // namespace ertkit
