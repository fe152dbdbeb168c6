// The durable-replace engine on Windows, under Wine: a rewrite lands only
// over the file it read (durable_probe.exe puts another program's save in
// between), and every ertkit.exe command that writes into a folder first
// removes what killed runs left there, never a live run's temporary.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "container/cfb/durable.h"
#include "container/cfb/tests/cfb_test_util.h"
#include "tests/windows/wine_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace wine_test;

const fs::path kProbe = ERT_DURABLE_PROBE;

std::string Probe(const std::vector<std::string>& args) {
  return CommandLine(Quote(kWineRun.string()) + " " + Quote(kProbe.string()), args);
}

// Runs a command; its standard output and error, *status its exit status.
std::string RunCommand(const std::string& command, int* status) {
  int raw = -1;
  const std::string out = RunShell(command + " 2>&1", &raw);
  *status = ExitStatus(raw);
  return out;
}

int Status(const std::string& command) {
  int status = -1;
  RunCommand(command, &status);
  return status;
}

// The engine's temporaries in a folder (not below it).
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (cfb::durable::IsTemporaryName(name)) found.push_back(name);
  }
  return found;
}

class WindowsDurableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kWindowsErtkit)) GTEST_SKIP() << "no " << kWindowsErtkit;
    if (!fs::exists(kProbe)) GTEST_SKIP() << "no " << kProbe << " (the Windows build makes it)";
    if (!HaveWine()) GTEST_SKIP() << "no Wine";
  }
  ScratchDir dir_;
};

// Another program saves the file (a file of its own moved over the name)
// after the rewrite read it and before it lands: its save stays, unless it
// is exactly the new content, which then counts as landed.
TEST_F(WindowsDurableTest, ARewriteLandsOnlyOverTheFileItRead) {
  struct Case {
    std::string way;   // replace: the one-file Replace; group: ReplaceGroup; commit: GroupCommit
    std::string save;  // what the other program saves
    std::string status;
  };
  const std::vector<Case> cases = {
      {"replace", "their save", "0x80030101"},  // STG_E_NOTCURRENT
      {"group", "their save", "0x80030101"},   {"commit", "their save", "0x80030101"},
      {"group", "new content", "0x00000000"},  {"commit", "new content", "0x00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way + " under \"" + c.save + "\"");
    const fs::path folder = dir_ / (c.way + " " + c.save);
    fs::create_directories(folder);
    const fs::path file = folder / "Отчёт.ert", save = dir_ / "save";
    WriteFileBytes(file, "what was read");
    WriteFileBytes(save, c.save);
    int status = -1;
    const std::string out =
        RunCommand(Probe({c.way, WindowsPath(file), WindowsPath(save)}) + " </dev/null", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, c.status + "\n");
    EXPECT_EQ(ReadFileBytes(file), c.save);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1) << "a temporary is left";
  }
}

// Each command that writes into a folder first removes the temporaries
// killed runs left there (a probe that ended without removing its own, as
// a killed run does) and leaves a live run's alone.
TEST_F(WindowsDurableTest, TheNextRunRemovesWhatKilledRunsLeft) {
  const fs::path tree = dir_ / "Отчёты", md = dir_ / "demo.MD", source = dir_ / "source";
  const fs::path backup = dir_ / "Копии", exported = dir_ / "Экспорт", unpacked = dir_ / "Папка";
  int status = -1;
  const std::string bench = Quote(kErtbench.string()), linux = Quote(kLinuxErtkit.string());
  ASSERT_EQ(Status(CommandLine(bench, {"gen", "ert-tree", tree.string(), "--files", "2"})), 0);
  ASSERT_EQ(Status(CommandLine(bench, {"gen", "demo", md.string()})), 0);
  fs::create_directories(source);
  WriteFileBytes(source / "Dialog Stream", "{}");
  ASSERT_EQ(Status(CommandLine(linux, {"pack", source.string(), (dir_ / "packed.ert").string()})),
            0);
  // Unpack writes again only into a folder of its own.
  ASSERT_EQ(
      Status(CommandLine(linux, {"unpack", (dir_ / "packed.ert").string(), unpacked.string()})), 0);
  fs::path report;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    if (entry.path().extension() == ".ert") report = entry.path();
  }
  ASSERT_FALSE(report.empty());
  const fs::path single = dir_ / "Одна";
  fs::create_directories(single);
  fs::copy_file(report, single / "report.ert");

  struct Case {
    std::string what;
    fs::path folder;  // where the temporaries lie
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"optimize", fs::path(report).parent_path(), {"optimize", WindowsPath(tree)}},
      {"optimize --backup",
       backup,
       {"optimize", WindowsPath(single), "--backup", WindowsPath(backup)}},
      // The backup just made puts the original back.
      {"restore", backup, {"restore", WindowsPath(backup), WindowsPath(single)}},
      {"pack", dir_.path(), {"pack", WindowsPath(source), WindowsPath(dir_ / "packed.ert")}},
      {"export", exported, {"export", WindowsPath(md), "--out", WindowsPath(exported)}},
      {"unpack", unpacked, {"unpack", WindowsPath(dir_ / "packed.ert"), WindowsPath(unpacked)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(c.folder);
    const std::string killed =
        RunCommand(Probe({"leave", WindowsPath(c.folder)}) + " </dev/null", &status);
    ASSERT_TRUE(cfb::durable::IsTemporaryName(killed.substr(0, killed.find('\n')))) << killed;
    // A probe that holds a temporary open; its first line is its name.
    const HeldOpen live(Probe({"hold", WindowsPath(c.folder)}));
    ASSERT_TRUE(cfb::durable::IsTemporaryName(live.first_line())) << live.first_line();
    ASSERT_EQ(Temporaries(c.folder).size(), 2u);
    const std::string out = RunCommand(CommandLine(WindowsErtkitProgram(), c.args), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(Temporaries(c.folder), std::vector<std::string>{live.first_line()}) << out;
  }
}

// A link planted at an export's file name (Wine shows a link to a file as
// a plain file) is replaced as a name: the file it leads to keeps its
// bytes.
TEST_F(WindowsDurableTest, AnExportReplacesALinkAtItsNameAsAName) {
  const fs::path md = dir_ / "demo.MD", first = dir_ / "first", out = dir_ / "out";
  ASSERT_EQ(Status(CommandLine(Quote(kErtbench.string()), {"gen", "demo", md.string()})), 0);
  ASSERT_EQ(Status(CommandLine(Quote(kLinuxErtkit.string()),
                               {"export", md.string(), "--out", first.string()})),
            0);
  fs::create_directories(out);
  WriteFileBytes(dir_ / "victim", "victim's bytes");
  std::string name;
  for (const auto& entry : fs::directory_iterator(first)) name = entry.path().filename().string();
  ASSERT_FALSE(name.empty());
  fs::create_symlink(dir_ / "victim", out / name);
  int status = -1;
  const std::string said = RunCommand(
      CommandLine(WindowsErtkitProgram(), {"export", WindowsPath(md), "--out", WindowsPath(out)}),
      &status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(ReadFileBytes(dir_ / "victim"), "victim's bytes");
  EXPECT_FALSE(fs::is_symlink(out / name));
  EXPECT_TRUE(ReadFileBytes(out / name) == ReadFileBytes(first / name));
}

}  // namespace
