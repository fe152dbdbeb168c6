// karvel.exe and ostrina.exe, the Windows windows, under Wine on a virtual X
// server: window_driver.exe starts each, reads its list, caption, status and
// log, presses its buttons by control id and answers its boxes. What the
// windows write must be what ertkit.exe writes from the same input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "container/MyFunct.h"
#include "container/cfb/tests/cfb_test_util.h"
#include "tests/windows/wine_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace wine_test;

const fs::path kKarvel = ERT_WINDOWS_KARVEL;
const fs::path kOstrina = ERT_WINDOWS_OSTRINA;
const fs::path kDriver = ERT_WINDOW_DRIVER;
const fs::path kWindowRun = ERT_WINE_WINDOW_RUN;
const fs::path kVetrf = fs::path(ERT_SHARED_DIR) / "samples/vetrf-1Cv7.MD";
const std::string kObjdump = "x86_64-w64-mingw32-objdump";

// The controls' ids (exporter/win/karvel_ids.h, optimizer/win/ostrina_ids.h).
const std::string kList = "1001";
const std::string kChoose = "1004";
const std::string kCheckAll = "1005";
const std::string kUncheckAll = "1006";
const std::string kExport = "1007";
const std::string kPictures = "1008";
const std::string kKarvelStatus = "1009";
const std::string kOstrinaLog = "1001";
const std::string kOstrinaStatus = "1004";
const std::string kYes = "6";  // IDYES

struct Drive {
  int status = -1;
  std::vector<std::string> lines;

  // The lines that start with `prefix`, without it.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    }
    return found;
  }
  std::string One(const std::string& prefix) const {
    const std::vector<std::string> found = With(prefix);
    return found.empty() ? std::string() : found.front();
  }
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

Drive DriveWindow(const std::vector<std::string>& steps) {
  const std::string command =
      CommandLine(Quote(kWindowRun.string()) + " " + Quote(kDriver.string()), steps);
  int status = -1;
  Drive drive;
  drive.lines = SplitLines(RunShell(command + " 2>/dev/null", &status));
  drive.status = ExitStatus(status);
  return drive;
}

std::string Shell(const std::string& command) { return RunShell(command + " 2>/dev/null"); }

bool CanDrive(const fs::path& program) {
  return fs::exists(program) && fs::exists(kDriver) && HaveWine() &&
         ert_test::ShellSucceeds("command -v xvfb-run");
}

#define SKIP_WITHOUT(program)             \
  if (!CanDrive(program))                 \
  GTEST_SKIP() << "needs " << (program)   \
               << ", window_driver.exe, " \
                  "Wine and xvfb-run"

std::string Start(const fs::path& program, const fs::path& argument) {
  return "start:" + WindowsPath(program) + "|" + WindowsPath(argument);
}

// Each file of a folder and its bytes, by name.
std::vector<std::pair<std::string, std::string>> Files(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files.emplace_back(entry.path().filename().string(), ReadFileBytes(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A configuration in its own folder: the demo, or the 1C sample.
struct Configuration {
  std::string name;
  fs::path md;
};

// `ertkit list`: the caption, then the entries.
std::vector<std::string> Listing(const fs::path& md) {
  return SplitLines(Shell(Quote(kLinuxErtkit.string()) + " list " + Quote(md.string())));
}

class KarvelWindow : public ::testing::TestWithParam<std::string> {
 protected:
  // The configuration named by the parameter, copied into `folder`.
  fs::path Configure(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path md = folder / "1Cv7.MD";
    if (GetParam() == "demo") {
      Shell(Quote(kErtbench.string()) + " gen demo " + Quote(md.string()));
    } else {
      fs::copy_file(kVetrf, md);
      fs::permissions(md, fs::perms::owner_write, fs::perm_options::add);
    }
    return md;
  }
  void SetUp() override {
    SKIP_WITHOUT(kKarvel);
    if (GetParam() == "vetrf" && !fs::exists(kVetrf)) GTEST_SKIP() << kVetrf << " is absent";
  }
  ScratchDir scratch_;
};

TEST_P(KarvelWindow, ShowsTheCatalogueAndChecksAndUnchecksAll) {
  const fs::path md = Configure(scratch_ / "base");
  const std::vector<std::string> listing = Listing(md);
  ASSERT_GE(listing.size(), 2u);
  const std::vector<std::string> entries(listing.begin() + 1, listing.end());
  // The buttons, then their shortcuts: Ctrl+Shift+A, Ctrl+A (with the list,
  // whose own Ctrl+A would select all, in focus).
  const Drive drive =
      DriveWindow({Start(kKarvel, md), "wait-count:" + std::to_string(entries.size()), "caption",
                   "items", "click:" + kUncheckAll, "items", "click:" + kCheckAll, "items",
                   "keys:ctrl+shift+65", "items", "keys:ctrl+65", "items", "close", "wait-exit"});
  ASSERT_EQ(drive.status, 0) << ::testing::PrintToString(drive.lines);
  EXPECT_EQ(drive.One("caption: "), listing.front());
  // Checked after the build, then none, all, none, all.
  const std::vector<std::string> items = drive.With("item: ");
  ASSERT_EQ(items.size(), 5 * entries.size());
  for (size_t round = 0; round < 5; ++round) {
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(items[round * entries.size() + i], (round % 2 ? "[ ] " : "[x] ") + entries[i])
          << "round " << round;
    }
  }
  EXPECT_EQ(drive.One("exit: "), "0");
}

TEST_P(KarvelWindow, ExportsTheFilesErtkitExeExports) {
  for (const bool pictures : {false, true}) {
    SCOPED_TRACE(pictures ? "with pictures" : "without pictures");
    const std::string run = pictures ? "pictures" : "plain";
    const fs::path window_md = Configure(scratch_ / (run + "-window"));
    const fs::path ertkit_md = Configure(scratch_ / (run + "-ertkit"));
    std::vector<std::string> steps = {Start(kKarvel, window_md), "wait-count:1"};
    if (pictures) steps.push_back("check:" + kPictures + ":1");
    // The button for one, Ctrl+E for the other.
    steps.push_back(pictures ? "click:1007" : "keys:ctrl+69");
    for (const char* step :
         {"wait-text:1009:Выгружено", "text:1009", "tooltip:1009", "close", "wait-exit"}) {
      steps.push_back(step);
    }
    const Drive drive = DriveWindow(steps);
    ASSERT_EQ(drive.status, 0) << ::testing::PrintToString(drive.lines);
    Shell(WindowsErtkitProgram() + " export " + Quote(WindowsPath(ertkit_md)) +
          (pictures ? " --pictures" : ""));
    const auto made = Files(window_md.parent_path() / "OutExtForms");
    const auto expected = Files(ertkit_md.parent_path() / "OutExtForms");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(made, expected);  // the same names, byte for byte the same files
    const std::string status = drive.One("line " + kKarvelStatus + ": ");
    EXPECT_EQ(status, "Выгружено " + std::to_string(expected.size()) + " отчетов(обработок)    ");
    // The status line's tooltip holds its whole text.
    EXPECT_EQ(drive.One("tooltip " + kKarvelStatus + ": "), status);
  }
}

INSTANTIATE_TEST_SUITE_P(Configurations, KarvelWindow, ::testing::Values("demo", "vetrf"));

// Esc, the stop button and closing the window all end an export after the
// files on their way: fewer files than entries, and the status counts them.
TEST(KarvelWindowStop, EndsTheExportMidway) {
  SKIP_WITHOUT(kKarvel);
  // Enough entries that the export, whose workers build files ahead, is
  // still going when the stop comes, on a fast machine too.
  constexpr int kEntries = 3000;
  const std::string entries = std::to_string(kEntries);
  const struct {
    const char* name;
    const char* step;
  } stops[] = {{"Esc", "key:27"}, {"stop button", "click:1007"}, {"close", "close"}};
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.name);
    ScratchDir scratch;
    const fs::path md = scratch / "1Cv7.MD";
    Shell(Quote(kErtbench.string()) + " gen md " + Quote(md.string()) + " --reports " + entries +
          " --processings 0 --seed 3");
    const bool closing = std::string(stop.step) == "close";
    // While the run is on, the export button is the stop button, and the
    // window answers at once: the export runs on its own thread.
    std::vector<std::string> steps = {Start(kKarvel, md),   "wait-count:" + entries,
                                      "click:" + kExport,   "wait-progress:2",
                                      "tooltip:" + kExport, "text:1010",
                                      "responsive",         stop.step};
    if (!closing) {
      for (const char* step : {"wait-text:1009:Остановлено", "text:1009", "close"}) {
        steps.push_back(step);
      }
    }
    steps.push_back("wait-exit");
    const Drive drive = DriveWindow(steps);
    ASSERT_EQ(drive.status, 0) << ::testing::PrintToString(drive.lines);
    EXPECT_EQ(drive.One("exit: "), "0");
    EXPECT_EQ(drive.One("tooltip " + kExport + ": "), "Остановить выгрузку (Esc)");
    EXPECT_EQ(drive.One("responsive: "), "yes");
    const std::string progress = drive.One("line 1010: ");
    const std::string of_all = " из " + entries;
    const size_t of = progress.find(of_all);
    EXPECT_TRUE(of != std::string::npos && of + of_all.size() == progress.size() && of > 0)
        << progress;
    const size_t written = Files(scratch / "OutExtForms").size();
    EXPECT_GE(written, 2u);
    EXPECT_LT(written, static_cast<size_t>(kEntries));
    if (!closing) {
      EXPECT_EQ(drive.One("line " + kKarvelStatus + ": "), "Остановлено: выгружено " +
                                                               std::to_string(written) + " из " +
                                                               entries + " отчетов(обработок)    ");
    }
  }
}

TEST(KarvelWindowErrors, ShowsTheErrorBoxForAFileThatIsNoConfiguration) {
  SKIP_WITHOUT(kKarvel);
  ScratchDir scratch;
  const fs::path md = scratch / "1Cv7.MD";
  WriteFileBytes(md, "this is a text file, no compound file at all\n");
  const Drive drive = DriveWindow(
      {Start(kKarvel, md), "dialog", "dialog-click:1", "count", "caption", "close", "wait-exit"});
  ASSERT_EQ(drive.status, 0) << ::testing::PrintToString(drive.lines);
  EXPECT_EQ(drive.One("dialog: "), "Karvel");
  // The message names the file; the details sit behind their button.
  bool names_file = false;
  for (const std::string& line : drive.With("dialog 902: ")) {
    names_file = names_file || line.find(WindowsPath(md)) != std::string::npos;
  }
  EXPECT_TRUE(names_file) << ::testing::PrintToString(drive.lines);
  EXPECT_EQ(drive.One("dialog 903: "), "Показать подробности...");
  EXPECT_FALSE(drive.One("dialog 904: ").empty());
  EXPECT_EQ(drive.One("count: "), "0");
  EXPECT_EQ(drive.One("caption: "), " Karvel");
}

// A run that fails ends on its thread: the window shows the error it hands
// over, naming the entry, and is ready for the next run.
TEST(KarvelWindowErrors, ShowsTheErrorBoxOfAnExportThatFails) {
  SKIP_WITHOUT(kKarvel);
  ScratchDir scratch;
  const fs::path md = scratch / "window" / "1Cv7.MD";
  const fs::path ertkit_md = scratch / "ertkit" / "1Cv7.MD";
  for (const fs::path& file : {md, ertkit_md}) {
    fs::create_directories(file.parent_path());
    Shell(Quote(kErtbench.string()) + " gen demo " + Quote(file.string()));
  }
  Shell(Quote(kLinuxErtkit.string()) + " export " + Quote(ertkit_md.string()));
  const auto names = Files(ertkit_md.parent_path() / "OutExtForms");
  ASSERT_FALSE(names.empty());
  // A folder that is not empty where the file goes: no file can take its
  // name.
  const fs::path blocked = md.parent_path() / "OutExtForms" / names.front().first;
  fs::create_directories(blocked);
  WriteFileBytes(blocked / "keep", "x");
  const Drive drive = DriveWindow({Start(kKarvel, md), "wait-count:1", "click:" + kExport, "dialog",
                                   "dialog-click:1", "tooltip:" + kExport, "close", "wait-exit"});
  ASSERT_EQ(drive.status, 0) << ::testing::PrintToString(drive.lines);
  EXPECT_EQ(drive.One("dialog: "), "Karvel");
  bool names_entry = false;
  for (const std::string& line : drive.With("dialog 902: ")) {
    names_entry = names_entry || line.find("Выгрузка «") != std::string::npos;
  }
  EXPECT_TRUE(names_entry) << ::testing::PrintToString(drive.lines);
  EXPECT_EQ(drive.One("tooltip " + kExport + ": "), "Выгрузка в ert (Ctrl+E)");
  EXPECT_EQ(drive.One("exit: "), "0");
}

// The file dialog has the title of the Qt window and opens in the folder of
// the file chosen last.
TEST(KarvelWindowErrors, OpensTheFileDialogInTheLastFolder) {
  SKIP_WITHOUT(kKarvel);
  ScratchDir scratch;
  const fs::path md = scratch / "chosen-last" / "1Cv7.MD";
  fs::create_directories(md.parent_path());
  Shell(Quote(kErtbench.string()) + " gen demo " + Quote(md.string()));
  // By the button, then by Ctrl+O; cancelled each time.
  const Drive drive = DriveWindow({Start(kKarvel, md), "wait-count:1", "click:" + kChoose, "dialog",
                                   "dialog-click:2", "keys:ctrl+79", "dialog", "dialog-click:2",
                                   "close", "wait-exit"});
  ASSERT_EQ(drive.status, 0) << ::testing::PrintToString(drive.lines);
  EXPECT_EQ(drive.With("dialog: "),
            std::vector<std::string>(2, "Выбери файл метаданных (1Cv7.MD)"));
  bool in_folder = false;
  for (const std::string& line : drive.lines) {
    in_folder = in_folder ||
                (line.rfind("dialog ", 0) == 0 && line.find("chosen-last") != std::string::npos);
  }
  EXPECT_TRUE(in_folder) << ::testing::PrintToString(drive.lines);
}

// Copies of the 1C samples: the window's log equals what ertkit.exe
// optimize prints for another copy, the summary is the status, and the
// files come out the same.
TEST(OstrinaWindow, LogsWhatErtkitExeOptimizePrints) {
  SKIP_WITHOUT(kOstrina);
  const fs::path samples = fs::path(ERT_SHARED_DIR) / "samples";
  if (!fs::exists(samples)) GTEST_SKIP() << samples << " is absent";
  ScratchDir scratch;
  const fs::path window_tree = scratch / "window";
  const fs::path ertkit_tree = scratch / "ertkit";
  for (const fs::path& tree : {window_tree, ertkit_tree}) {
    Shell("cp -r " + Quote(samples.string()) + " " + Quote(tree.string()) + " && chmod -R u+w " +
          Quote(tree.string()));
  }
  const std::vector<std::string> printed =
      SplitLines(Shell(WindowsErtkitProgram() + " optimize " + Quote(WindowsPath(ertkit_tree))));
  ASSERT_GE(printed.size(), 2u);
  const Drive drive = DriveWindow({Start(kOstrina, window_tree), "dialog", "dialog-click:" + kYes,
                                   "wait-text:1004:Обработано", "text:" + kOstrinaLog,
                                   "text:" + kOstrinaStatus, "close", "wait-exit"});
  ASSERT_EQ(drive.status, 0) << ::testing::PrintToString(drive.lines);
  int found = 0;
  for (const auto& [name, bytes] : Files(window_tree))
    found += name.find(".ert") != std::string::npos;
  EXPECT_EQ(drive.One("dialog 1102: "), "Найдено " + std::to_string(found) + " файлов в " +
                                            WindowsPath(window_tree) + ". Оптимизировать?");
  std::vector<std::string> expected;
  for (size_t i = 0; i + 1 < printed.size(); ++i) {
    expected.push_back(
        container::ReplaceAll(printed[i], WindowsPath(ertkit_tree), WindowsPath(window_tree)));
  }
  EXPECT_EQ(drive.With("line " + kOstrinaLog + ": "), expected);
  // The status keeps the two blanks after the summary that ertkit's line ends without.
  EXPECT_EQ(drive.One("line " + kOstrinaStatus + ": "), printed.back() + "  ");
  EXPECT_EQ(Files(window_tree), Files(ertkit_tree));
}

// The folder button opens the system's folder picker: the folder chosen
// there is run over; a later choice cancelled (Ctrl+O) keeps the log and the
// status of the run before.
TEST(OstrinaWindow, RunsOverTheFolderChosenInTheFolderPicker) {
  SKIP_WITHOUT(kOstrina);
  const fs::path samples = fs::path(ERT_SHARED_DIR) / "samples";
  if (!fs::exists(samples)) GTEST_SKIP() << samples << " is absent";
  ScratchDir scratch;
  const fs::path tree = scratch / "picked";
  Shell("cp -r " + Quote(samples.string()) + " " + Quote(tree.string()) + " && chmod -R u+w " +
        Quote(tree.string()));
  const std::string kFileName = "1152";  // the picker's name field (Wine's and Windows' id)
  const Drive drive =
      DriveWindow({"start:" + WindowsPath(kOstrina), "click:1002", "dialog",
                   "dialog-type:" + kFileName + ":" + WindowsPath(tree), "dialog-click:1", "dialog",
                   "dialog-click:" + kYes, "wait-text:1004:Обработано", "text:" + kOstrinaLog,
                   "keys:ctrl+79", "dialog", "dialog-click:2", "text:" + kOstrinaLog,
                   "text:" + kOstrinaStatus, "close", "wait-exit"});
  ASSERT_EQ(drive.status, 0) << ::testing::PrintToString(drive.lines);
  EXPECT_EQ(drive.One("dialog 1102: "),
            "Найдено 5 файлов в " + WindowsPath(tree) + ". Оптимизировать?");
  const std::vector<std::string> log = drive.With("line " + kOstrinaLog + ": ");
  ASSERT_FALSE(log.empty());
  ASSERT_EQ(log.size() % 2, 0u);  // the same log before and after the cancelled choice
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + log.size() / 2),
            std::vector<std::string>(log.begin() + log.size() / 2, log.end()));
  EXPECT_EQ(drive.One("line " + kOstrinaStatus + ": "), "Обработано 5 файлов, оптимизировано 1  ");
}

TEST(OstrinaWindow, StopsTheRunWithEsc) {
  SKIP_WITHOUT(kOstrina);
  ScratchDir scratch;
  const fs::path tree = scratch / "reports";
  Shell(Quote(kErtbench.string()) + " gen ert-tree " + Quote(tree.string()) +
        " --files 300 --seed 2");
  const Drive drive = DriveWindow({Start(kOstrina, tree), "dialog", "dialog-click:" + kYes,
                                   "wait-progress:2", "key:27", "wait-text:1004:Остановлено",
                                   "text:" + kOstrinaStatus, "close", "wait-exit"});
  ASSERT_EQ(drive.status, 0) << ::testing::PrintToString(drive.lines);
  const std::string status = drive.One("line " + kOstrinaStatus + ": ");
  const std::string start = "Остановлено: обработано ";
  ASSERT_EQ(status.rfind(start, 0), 0u) << status;
  const int handled = std::stoi(status.substr(start.size()));
  EXPECT_GE(handled, 2);
  EXPECT_LT(handled, 300);
  EXPECT_NE(status.find(" из 300 файлов"), std::string::npos) << status;
}

// What each .exe carries for the system and the MSI package: its icon
// (resource 1, every size the shortcuts and the task bar ask for), the
// project's version, the manifest, and nothing but system DLLs.
TEST(WindowPrograms, CarryTheirIconVersionAndManifestAndNeedOnlySystemDlls) {
  for (const fs::path& program : {kKarvel, kOstrina}) {
    SCOPED_TRACE(program.filename().string());
    SKIP_WITHOUT(program);
    const Drive drive = DriveWindow({"resources:" + WindowsPath(program)});
    ASSERT_EQ(drive.status, 0) << ::testing::PrintToString(drive.lines);
    EXPECT_EQ(drive.One("icon: "), "16 20 24 32 40 48 64 256");
    EXPECT_EQ(drive.One("version: "), std::string(ERT_PROJECT_VERSION) + ".0");
    std::string manifest;
    for (const std::string& line : drive.With("manifest: ")) manifest += line + "\n";
    for (const char* wanted :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          ">PerMonitorV2, PerMonitor</dpiAwareness>", ">true</longPathAware>"}) {
      EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted << "\n" << manifest;
    }
    if (!ert_test::ShellSucceeds("command -v " + kObjdump)) continue;
    const std::vector<std::string> dlls = SplitLines(
        Shell(kObjdump + " -p " + Quote(program.string()) + " | sed -n 's/.*DLL Name: //p'"));
    EXPECT_FALSE(dlls.empty());
    for (std::string dll : dlls) {
      std::transform(dll.begin(), dll.end(), dll.begin(), ::tolower);
      const std::vector<std::string> system = {"kernel32.dll", "user32.dll",   "gdi32.dll",
                                               "comctl32.dll", "comdlg32.dll", "shell32.dll",
                                               "ole32.dll",    "msvcrt.dll",   "advapi32.dll"};
      EXPECT_NE(std::find(system.begin(), system.end(), dll), system.end()) << dll;
    }
  }
}

// Narrowed as far as the window lets itself be, the controls keep apart and
// inside the window (the status takes a row of its own under Karvel's
// buttons); the buttons' tooltips are their hints with their shortcuts; Tab
// goes through the controls in the Qt windows' order.
TEST(WindowPrograms, NarrowWindowsKeepTheirControlsApartAndShowTheirHints) {
  struct Case {
    fs::path program;
    std::vector<std::string> steps;
    std::vector<std::pair<std::string, std::string>> tooltips;
    std::vector<std::string> tab_order;
  };
  const Case cases[] = {
      {kKarvel,
       {"start:" + WindowsPath(kKarvel), "resize:300:200", "rects", "tooltip:1004", "tooltip:1005",
        "tooltip:1006", "tooltip:1007", "taborder", "close", "wait-exit"},
       {{"1004", "Выбрать 1Cv7.MD (Ctrl+O)"},
        {"1005", "Выбрать все (Ctrl+A)"},
        {"1006", "Отменить все (Ctrl+Shift+A)"},
        {"1007", "Выгрузка в ert (Ctrl+E)"}},
       // The list, the buttons as the Qt window orders them, the option.
       {"1001", "1004", "1005", "1006", "1007", "1008"}},
      {kOstrina,
       {"start:" + WindowsPath(kOstrina), "resize:300:200", "rects", "tooltip:1002", "tooltip:1003",
        "taborder", "close", "wait-exit"},
       {{"1002", "Ctrl+O"},
        {"1003", "Брать и файлы с расширением в верхнем или смешанном регистре: .ERT, .Ert"}},
       {"1001", "1002", "1003"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.filename().string());
    SKIP_WITHOUT(c.program);
    const Drive drive = DriveWindow(c.steps);
    ASSERT_EQ(drive.status, 0) << ::testing::PrintToString(drive.lines);
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(drive.One("client: ").c_str(), "%d %d", &width, &height), 2);
    struct Rect {
      std::string id;
      int left, top, right, bottom;
    };
    std::vector<Rect> rects;
    for (const std::string& line : drive.With("rect ")) {
      Rect r;
      char id[16] = {};
      ASSERT_EQ(std::sscanf(line.c_str(), "%15[0-9]: %d %d %d %d", id, &r.left, &r.top, &r.right,
                            &r.bottom),
                5)
          << line;
      r.id = id;
      EXPECT_GE(r.left, 0) << line;
      EXPECT_GE(r.top, 0) << line;
      EXPECT_LE(r.right, width) << line;
      EXPECT_LE(r.bottom, height) << line;
      rects.push_back(r);
    }
    EXPECT_GE(rects.size(), 4u);
    for (size_t i = 0; i < rects.size(); ++i) {
      for (size_t j = i + 1; j < rects.size(); ++j) {
        const Rect& a = rects[i];
        const Rect& b = rects[j];
        const bool apart =
            a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
        EXPECT_TRUE(apart) << a.id << " and " << b.id << " overlap";
      }
    }
    for (const auto& [id, hint] : c.tooltips) EXPECT_EQ(drive.One("tooltip " + id + ": "), hint);
    EXPECT_EQ(drive.With("tab: "), c.tab_order);
  }
}

}  // namespace
