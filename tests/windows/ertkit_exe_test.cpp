// ertkit.exe, the Windows build, run under Wine beside the Linux ertkit on the
// same input: the same output (paths in their Windows form) and byte for
// byte the same files; the platform's own structured storage reads what
// ertkit.exe writes; and two processes on one file get the answers the
// platform gives to the same two opens.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "container/MyFunct.h"
#include "container/cfb/tests/cfb_test_util.h"
#include "exporter/tests/md_fixture.h"
#include "tests/windows/wine_paths.h"

namespace {

namespace fs = std::filesystem;
using cfb::testing::Pattern;
using namespace wine_test;
using container::ReplaceAll;

const fs::path kShareProbe = ERT_SHARE_PROBE;
const fs::path kShared = ERT_SHARED_DIR;
const std::string kStg = "flock -o /tmp/ert-stg.lock " + (kShared / "stg/stg").string();

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

Result Run(const std::string& program, const std::vector<std::string>& args) {
  const std::string command = CommandLine(program, args);
  char err_name[] = "/tmp/ertkit-exe-stderr-XXXXXX";
  const int err_fd = mkstemp(err_name);
  close(err_fd);
  Result result;
  int status = -1;
  result.out = RunShell(command + " 2>" + Quote(err_name), &status);
  result.status = ExitStatus(status);
  result.err = ReadFileBytes(err_name);
  fs::remove(err_name);
  return result;
}

Result Linux(const std::vector<std::string>& args) {
  return Run(Quote(kLinuxErtkit.string()), args);
}
// The generator of the inputs (on Linux).
Result Generate(const std::vector<std::string>& args) {
  return Run(Quote(kErtbench.string()), args);
}
Result Windows(const std::vector<std::string>& args) { return Run(WindowsErtkitProgram(), args); }

// A Linux output with its paths below linux_root as ertkit.exe prints them
// below windows_root. A path ends at the first two spaces of its line (log
// lines go on with "  82432/50176 39%", status lines with spaces).
std::string AsWindowsOutput(const std::string& out, const fs::path& linux_root,
                            const fs::path& windows_root) {
  const std::string from = fs::absolute(linux_root).string();
  const std::string to = WindowsPath(windows_root);
  std::string result;
  size_t begin = 0;
  while (begin < out.size()) {
    size_t end = out.find('\n', begin);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(begin, end - begin);
    if (line.starts_with(from)) {
      size_t path_end = line.find("  ");
      if (path_end == std::string::npos) path_end = line.size();
      for (size_t i = from.size(); i < path_end; ++i) {
        if (line[i] == '/') line[i] = '\\';
      }
      line = to + line.substr(from.size());
    }
    result += line;
    if (end < out.size()) result += '\n';
    begin = end + 1;
  }
  return result;
}

// Every file below a folder: relative path -> bytes ("/" ends a folder).
std::map<std::string, std::string> FolderContent(const fs::path& root) {
  std::map<std::string, std::string> content;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    content[entry.is_directory() ? name + "/" : name] =
        entry.is_directory() ? "" : ReadFileBytes(entry.path());
  }
  return content;
}

void ExpectSameFolders(const fs::path& linux_folder, const fs::path& windows_folder) {
  const auto linux_content = FolderContent(linux_folder);
  const auto windows_content = FolderContent(windows_folder);
  ASSERT_FALSE(linux_content.empty()) << linux_folder;
  for (const auto& [name, bytes] : linux_content) {
    const auto other = windows_content.find(name);
    if (other == windows_content.end()) {
      ADD_FAILURE() << name << ": written on Linux only";
    } else {
      EXPECT_TRUE(other->second == bytes) << name << ": the bytes differ";
    }
  }
  for (const auto& [name, bytes] : windows_content) {
    EXPECT_TRUE(linux_content.count(name)) << name << ": written by ertkit.exe only";
  }
}

// `stg crosscheck`: the platform reads the file with the same elements and
// bytes as Python olefile.
void ExpectPlatformReads(const fs::path& file) {
  if (!ert_test::CanRunStg(kShared / "stg/stg")) return;
  int status = -1;
  const std::string out = RunShell(kStg + " crosscheck " + Quote(file.string()) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << file << "\n" << out;
}

class WindowsErtkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kWindowsErtkit)) {
      GTEST_SKIP() << "no " << kWindowsErtkit << " (./run windows builds it)";
    }
    if (!HaveWine()) GTEST_SKIP() << "no Wine (tools/install-deps installs it)";
    ASSERT_TRUE(fs::exists(kLinuxErtkit));
  }

  // A fresh copy of a file at dir_/side/База/name, for one side of a run.
  fs::path Copy(const fs::path& file, const std::string& side, const std::string& name) {
    const fs::path folder = dir_ / side / "База";
    fs::create_directories(folder);
    fs::copy_file(file, folder / name, fs::copy_options::overwrite_existing);
    fs::permissions(folder / name, fs::perms::owner_write, fs::perm_options::add);
    return folder / name;
  }

  ScratchDir dir_;
};

TEST_F(WindowsErtkitTest, ContainerCommandsWriteWhatLinuxWrites) {
  const fs::path source = dir_ / "Отчёт";
  fs::create_directories(source / "WorkBook");
  fs::create_directories(source / "Картинки");
  WriteFileBytes(source / "Dialog Stream", "{\"Form\"}\r\n{\"Text\",\"Итого\"}\r\n");
  WriteFileBytes(source / "WorkBook/Page.1", Pattern(5000, 1));  // mini stream, CR and LF bytes
  WriteFileBytes(source / "big", Pattern(70000, 2));             // regular sectors
  WriteFileBytes(source / "Картинки/Лист", "1");
  WriteFileBytes(source / "%01CompObj", "c");  // an element name with a control character

  const fs::path linux_file = dir_ / "linux.ert";
  const fs::path windows_file = dir_ / "окно.ert";
  ASSERT_EQ(Linux({"pack", source.string(), linux_file.string()}).status, 0);
  const Result pack = Windows({"pack", WindowsPath(source), WindowsPath(windows_file)});
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_TRUE(ReadFileBytes(windows_file) == ReadFileBytes(linux_file));

  const Result tree = Windows({"tree", WindowsPath(windows_file)});
  EXPECT_EQ(tree.status, 0) << tree.err;
  EXPECT_EQ(tree.out, Linux({"tree", linux_file.string()}).out);
  EXPECT_TRUE(Windows({"cat", WindowsPath(windows_file), "WorkBook/Page.1"}).out ==
              Pattern(5000, 1));
  // show: the same text byte for byte, its LF line ends and Cyrillic included.
  const Result shown = Windows({"show", WindowsPath(windows_file)});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, Linux({"show", linux_file.string()}).out);
  EXPECT_NE(shown.out.find("== Dialog Stream  text, prefix=0 crlf\n{\"Form\"}\n"),
            std::string::npos)
      << shown.out;

  ASSERT_EQ(Linux({"unpack", linux_file.string(), (dir_ / "linux").string()}).status, 0);
  const Result unpack = Windows({"unpack", WindowsPath(linux_file), WindowsPath(dir_ / "окно")});
  ASSERT_EQ(unpack.status, 0) << unpack.err;
  ExpectSameFolders(dir_ / "linux", dir_ / "окно");
  ExpectSameFolders(source, dir_ / "окно");
  ASSERT_EQ(
      Linux({"unpack", "--text", linux_file.string(), (dir_ / "linux texts").string()}).status, 0);
  const Result texts =
      Windows({"unpack", "--text", WindowsPath(linux_file), WindowsPath(dir_ / "окно texts")});
  ASSERT_EQ(texts.status, 0) << texts.err;
  ExpectSameFolders(dir_ / "linux texts", dir_ / "окно texts");
  // Over its own earlier unpack: the user's file stays, an edit not packed
  // stops it, --force overwrites the edit.
  const fs::path texts_dir = dir_ / "окно texts";
  WriteFileBytes(texts_dir / "NOTES.md", "mine");
  WriteFileBytes(texts_dir / "Dialog Stream.txt", "edited");
  const Result edited =
      Windows({"unpack", "--text", WindowsPath(linux_file), WindowsPath(texts_dir)});
  EXPECT_EQ(edited.status, 2) << edited.err;
  EXPECT_NE(edited.err.find("Dialog Stream.txt: edited"), std::string::npos) << edited.err;
  const Result forced =
      Windows({"unpack", "--text", "--force", WindowsPath(linux_file), WindowsPath(texts_dir)});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(ReadFileBytes(texts_dir / "NOTES.md"), "mine");
  fs::remove(texts_dir / "NOTES.md");
  ExpectSameFolders(dir_ / "linux texts", texts_dir);
  // Links planted in the folder: one to a folder is a reparse point to
  // Windows and refused; Wine shows one to a file as a plain file, which the
  // move of the new file replaces as a name. Neither target is written.
  WriteFileBytes(dir_ / "victim", "victim's bytes");
  fs::create_directory(dir_ / "victim folder");
  fs::remove(texts_dir / "Dialog Stream");
  fs::create_symlink(dir_ / "victim", texts_dir / "Dialog Stream");
  const Result file_link = Windows({"unpack", WindowsPath(linux_file), WindowsPath(texts_dir)});
  EXPECT_EQ(file_link.status, 0) << file_link.err;
  EXPECT_FALSE(fs::is_symlink(texts_dir / "Dialog Stream"));
  fs::remove_all(texts_dir / "WorkBook");
  fs::create_directory_symlink(dir_ / "victim folder", texts_dir / "WorkBook");
  const Result folder_link = Windows({"unpack", WindowsPath(linux_file), WindowsPath(texts_dir)});
  EXPECT_EQ(folder_link.status, 3);
  EXPECT_NE(folder_link.err.find("WorkBook: a link"), std::string::npos) << folder_link.err;
  EXPECT_EQ(ReadFileBytes(dir_ / "victim"), "victim's bytes");
  EXPECT_TRUE(fs::is_empty(dir_ / "victim folder"));

  WriteFileBytes(source / "Dialog Stream", "{\"Form\"}\r\n{\"Text\",\"Всего\"}\r\n");
  const fs::path changed = dir_ / "изменён.ert";
  ASSERT_EQ(Linux({"pack", source.string(), changed.string()}).status, 0);
  const Result diff = Windows({"diff", WindowsPath(linux_file), WindowsPath(changed)});
  const Result linux_diff = Linux({"diff", linux_file.string(), changed.string()});
  EXPECT_EQ(diff.status, 1);  // the files differ
  EXPECT_EQ(diff.status, linux_diff.status);
  EXPECT_EQ(diff.out,
            ReplaceAll(ReplaceAll(linux_diff.out, linux_file.string(), WindowsPath(linux_file)),
                       changed.string(), WindowsPath(changed)));
  // NUL in any letter case is the empty side of an added file, as /dev/null.
  const Result added = Linux({"diff", "/dev/null", changed.string()});
  EXPECT_EQ(added.status, 1);
  for (const char* null_device : {"NUL", "nul", "/dev/null"}) {
    const Result windows_added = Windows({"diff", null_device, WindowsPath(changed)});
    EXPECT_EQ(windows_added.status, 1) << null_device << ": " << windows_added.err;
    EXPECT_EQ(windows_added.out, added.out) << null_device;
  }

  ExpectPlatformReads(windows_file);
}

// optimize --backup keeps every original before it is replaced, and restore
// puts them back: the same kept files, logs and outputs as on Linux, and in
// the end the tree as it was. The log records paths with '/' on both
// systems, so that each restores the other's backup.
TEST_F(WindowsErtkitTest, BackupAndRestoreAsOnLinux) {
  const fs::path tree = dir_ / "tree";
  ASSERT_EQ(Generate({"gen", "ert-tree", tree.string(), "--files", "8"}).status, 0);
  for (const char* side : {"linux", "windows"}) {
    fs::create_directories(dir_ / side);
    fs::copy(tree, dir_ / side / "Отчёты", fs::copy_options::recursive);
  }
  const auto linux_tree = dir_ / "linux" / "Отчёты", windows_tree = dir_ / "windows" / "Отчёты";
  const auto linux_backup = dir_ / "linux" / "Копии", windows_backup = dir_ / "windows" / "Копии";
  const Result linux_run =
      Linux({"optimize", linux_tree.string(), "--backup", linux_backup.string()});
  const Result windows_run =
      Windows({"optimize", WindowsPath(windows_tree), "--backup", WindowsPath(windows_backup)});
  EXPECT_EQ(windows_run.status, linux_run.status) << windows_run.err;
  EXPECT_EQ(windows_run.out, AsWindowsOutput(linux_run.out, dir_ / "linux", dir_ / "windows"));
  // The same files and the same log, which names a file in a subfolder
  // ("Зарплата 1/...") with '/'.
  const std::string windows_log = ReadFileBytes(windows_backup / "ertkit-backup.log");
  EXPECT_NE(windows_log.find("Зарплата 1/"), std::string::npos) << windows_log;
  ExpectSameFolders(dir_ / "linux", dir_ / "windows");

  // Each system restores the other's backup.
  const Result linux_restore = Linux({"restore", windows_backup.string(), windows_tree.string()});
  const Result windows_restore =
      Windows({"restore", WindowsPath(linux_backup), WindowsPath(linux_tree)});
  EXPECT_EQ(linux_restore.status, 0) << linux_restore.out;
  EXPECT_EQ(windows_restore.status, 0) << windows_restore.err;
  EXPECT_NE(linux_restore.out.find("Зарплата 1/"), std::string::npos) << linux_restore.out;
  EXPECT_EQ(windows_restore.out,
            AsWindowsOutput(linux_restore.out, dir_ / "windows", dir_ / "linux"));
  ExpectSameFolders(tree, windows_tree);
  ExpectSameFolders(tree, linux_tree);
}

// The "optimized" line of a backup log for a file of these bytes: size and
// CRC-32.
std::string OptimizedLine(const std::string& record, const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", ~crc);
  return "optimized\t" + record + "\t" + std::to_string(bytes.size()) + "\t" + hex + "\n";
}

// ertkit.exe reads a backup log as the Linux ertkit does, and refuses what
// leads out on Windows too: '\\' separators climbing out, a drive, a UNC or
// device path, a stream of a file, a device name, links to a folder or a
// file outside.
TEST_F(WindowsErtkitTest, RestoreLeavesRecordsLeadingOutAlone) {
  const fs::path victim = dir_ / "victim" / "config";
  const fs::path tree = dir_ / "home" / "tree", backup = dir_ / "home" / "deep" / "backup";
  fs::create_directories(victim.parent_path());
  fs::create_directories(tree);
  fs::create_directories(backup / "out");
  WriteFileBytes(victim, "victim");
  WriteFileBytes(tree / "a.ert", "optimized");
  for (const char* name : {"a.ert", "NUL", "c.ert", "out/config"}) {
    WriteFileBytes(backup / name, "attacker");
  }
  fs::create_directories(dir_ / "home" / "victim");
  WriteFileBytes(dir_ / "home" / "victim" / "config", "attacker");
  fs::create_directory_symlink(victim.parent_path(), tree / "out");
  fs::create_symlink(victim, tree / "c.ert");
  const std::string drive = container::ReplaceAll(WindowsPath(victim), "\\", "/");
  const std::string refused = "  left alone: its path in the backup log ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"..\\..\\victim\\config", "../../victim/config" + refused + "climbs out"},
      {drive, drive + refused + "names a drive"},
      {"\\\\?\\" + WindowsPath(victim), "//?/" + drive + refused + "is absolute"},
      {"a.ert:evil", "a.ert:evil" + refused + "has a '\\' or ':' inside a name"},
      // A device on Windows (Wine finds no such file): never opened as one.
      {"NUL", WindowsPath(tree / "NUL") + "  left alone: "},
      // Refused as a link on the way or as a link to a file outside, as the
      // system tells the link's kind.
      {"out/config", WindowsPath(tree / "out" / "config") + "  left alone: "},
      {"c.ert", WindowsPath(tree / "c.ert") + "  left alone: it is a link to a file outside"},
  };
  std::string log;
  for (const auto& [record, line] : cases) {
    log += "kept\t" + record + "\n" + OptimizedLine(record, "victim");
  }
  WriteFileBytes(backup / "ertkit-backup.log", log);
  const Result restored = Windows({"restore", WindowsPath(backup), WindowsPath(tree)});
  EXPECT_EQ(restored.status, 1) << restored.err;
  for (const auto& [record, line] : cases) {
    EXPECT_NE(restored.out.find(line), std::string::npos) << line << "\n" << restored.out;
  }
  EXPECT_EQ(ReadFileBytes(victim), "victim");
  EXPECT_EQ(ReadFileBytes(tree / "a.ert"), "optimized");
}

// Element names that Windows cannot take as file names, or would read as a
// device or cut short, unpack to the same escaped names on both systems and
// pack back to the same elements.
TEST_F(WindowsErtkitTest, UnpackGivesNamesWindowsCanHold) {
  const cfb::testing::Tree elements = {
      {"NUL", "device"},     {"com1.txt", "device too"}, {"Итог?", "question"},
      {"a<b>|c*", "signs"},  {"\"quoted\"", "quotes"},   {"end.", "dot"},
      {"space ", "space"},   {"CONTENTS", "no device"},  {"Лист/", ""},
      {"Лист/aux", "inner"},
  };
  const fs::path file = dir_ / "names.ert";
  cfb::testing::WriteCompoundFile(file, elements);
  ASSERT_EQ(Linux({"unpack", file.string(), (dir_ / "linux").string()}).status, 0);
  const Result unpack = Windows({"unpack", WindowsPath(file), WindowsPath(dir_ / "windows")});
  ASSERT_EQ(unpack.status, 0) << unpack.err;
  ExpectSameFolders(dir_ / "linux", dir_ / "windows");
  EXPECT_TRUE(fs::exists(dir_ / "windows/%4EUL"));
  EXPECT_TRUE(fs::exists(dir_ / "windows/a%3Cb%3E%7Cc%2A"));

  const Result pack =
      Windows({"pack", WindowsPath(dir_ / "windows"), WindowsPath(dir_ / "back.ert")});
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_EQ(cfb::testing::ReadCompoundFile(dir_ / "back.ert"), elements);
}

// One file reached through every form of a Windows path, one of them longer
// than the 260 characters of a plain path; a missing one is named in the
// error as it was given.
TEST_F(WindowsErtkitTest, WindowsPathFormsReachTheFile) {
  fs::path folder = dir_ / "Отчёты";
  while (WindowsPath(folder).size() < 300) folder /= "Вложенная папка";
  fs::create_directories(folder);
  const fs::path file = folder / "Отчёт.ert";
  cfb::testing::WriteCompoundFile(file, {{"Dialog Stream", "x"}, {"WorkBook/", ""}});
  const std::string expected = Linux({"tree", file.string()}).out;
  ASSERT_EQ(expected, "WorkBook\tstorage\t0\nDialog Stream\tstream\t1\n");
  std::string forward = WindowsPath(file);
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  for (const std::string& path : {WindowsPath(file), "\\\\?\\" + WindowsPath(file), forward}) {
    SCOPED_TRACE(path);
    const Result tree = Windows({"tree", path});
    EXPECT_EQ(tree.status, 0) << tree.err;
    EXPECT_EQ(tree.out, expected);
  }

  const fs::path missing = dir_ / "Нет такого.ert";
  const Result result = Windows({"tree", WindowsPath(missing)});
  const Result on_linux = Linux({"tree", missing.string()});
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.status, on_linux.status);
  ASSERT_NE(on_linux.err.find(missing.string()), std::string::npos) << on_linux.err;
  EXPECT_EQ(result.err, ReplaceAll(on_linux.err, missing.string(), WindowsPath(missing)));
}

TEST_F(WindowsErtkitTest, SamplesReadAsOnLinux) {
  const fs::path samples = kShared / "samples";
  if (!fs::exists(samples)) GTEST_SKIP() << "no " << samples;
  for (const auto& entry : fs::directory_iterator(samples)) {
    if (entry.path().extension() != ".ert" && entry.path().extension() != ".MD") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const fs::path file = Copy(entry.path(), "in", entry.path().filename().string());
    const Result tree = Windows({"tree", WindowsPath(file)});
    EXPECT_EQ(tree.status, 0) << tree.err;
    EXPECT_EQ(tree.out, Linux({"tree", file.string()}).out);
    if (entry.path().extension() == ".ert") {
      EXPECT_TRUE(Windows({"cat", WindowsPath(file), "Dialog Stream"}).out ==
                  Linux({"cat", file.string(), "Dialog Stream"}).out);
    }
  }
}

// The demo configuration (reports bound and unbound, pictures) and the real
// one, each with pictures off and on.
TEST_F(WindowsErtkitTest, ExportWritesWhatLinuxWrites) {
  std::vector<fs::path> configurations = {dir_ / "demo.MD"};
  ASSERT_EQ(Generate({"gen", "demo", configurations[0].string()}).status, 0);
  if (fs::exists(kShared / "samples/vetrf-1Cv7.MD")) {
    configurations.push_back(kShared / "samples/vetrf-1Cv7.MD");
  }
  for (const fs::path& configuration : configurations) {
    for (const bool pictures : {false, true}) {
      SCOPED_TRACE(configuration.filename().string() + (pictures ? " with pictures" : ""));
      fs::remove_all(dir_ / "linux");
      fs::remove_all(dir_ / "windows");
      const fs::path linux_md = Copy(configuration, "linux", "1Cv7.MD");
      const fs::path windows_md = Copy(configuration, "windows", "1Cv7.MD");
      std::vector<std::string> linux_args = {"export", linux_md.string()};
      std::vector<std::string> windows_args = {"export", WindowsPath(windows_md)};
      if (pictures) {
        linux_args.push_back("--pictures");
        windows_args.push_back("--pictures");
      }
      const Result linux_run = Linux(linux_args);
      ASSERT_EQ(linux_run.status, 0) << linux_run.err;
      const Result windows_run = Windows(windows_args);
      ASSERT_EQ(windows_run.status, 0) << windows_run.err;
      // Each written file's path, in OutExtForms beside the metadata file.
      EXPECT_EQ(windows_run.out, AsWindowsOutput(linux_run.out, dir_ / "linux", dir_ / "windows"));
      EXPECT_NE(windows_run.out.find(WindowsPath(windows_md.parent_path() / "OutExtForms") + "\\"),
                std::string::npos)
          << windows_run.out;
      ExpectSameFolders(dir_ / "linux", dir_ / "windows");
      if (pictures && configuration == configurations[0]) {
        for (const auto& entry : fs::directory_iterator(windows_md.parent_path() / "OutExtForms")) {
          ExpectPlatformReads(entry.path());
        }
      }
    }
  }
}

// An entry whose name Windows cannot take as a file name, or would open as
// a device, is refused by ertkit.exe with the name; Linux writes it.
TEST_F(WindowsErtkitTest, ExportRefusesNamesWindowsCannotHold) {
  karvel::testing::MdFixture fixture;
  fixture.entries = {
      {.id = "1", .name = "Продажи"}, {.id = "2", .name = "NUL"}, {.id = "3", .name = "Итоги?"}};
  const fs::path md = dir_ / "База" / "1Cv7.MD";
  fs::create_directories(md.parent_path());
  karvel::testing::WriteMd(md, fixture);
  for (const auto& [id, name] : {std::pair{"2", "NUL"}, {"3", "Итоги?"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Linux({"export", md.string(), "--only", id}).status, 0);
    const Result result = Windows({"export", WindowsPath(md), "--only", id});
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.err.find(std::string("имя «") + name +
                              "» не может быть именем файла в папке выгрузки"),
              std::string::npos)
        << result.err;
  }
  const Result result = Windows({"export", WindowsPath(md), "--only", "1"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::exists(md.parent_path() / "OutExtForms/Продажи.ert"));
}

// Shrinkable and bound reports, real ones when there, and every kind of file
// the run passes over or skips.
TEST_F(WindowsErtkitTest, OptimizeChangesWhatLinuxChanges) {
  const fs::path tree = dir_ / "tree";
  ASSERT_EQ(Generate({"gen", "ert-tree", tree.string(), "--files", "12"}).status, 0);
  const fs::path samples = kShared / "samples";
  if (fs::exists(samples)) {
    for (const auto& entry : fs::directory_iterator(samples)) {
      if (entry.path().extension() != ".ert") continue;
      fs::copy_file(entry.path(), tree / ("Отчёты " + entry.path().filename().string()));
    }
  }
  fs::create_directories(tree / "старое.ert");
  WriteFileBytes(tree / "старое.ert/заметки.txt", "not a compound file");  // taken: path holds .ert
  WriteFileBytes(tree / "ОТЧЁТ.ERT", "upper case, not taken");
  WriteFileBytes(tree / "пустой.ert", "");
  fs::create_directories(tree / "подпапка");
  fs::create_directory_symlink("..", tree / "подпапка" / "петля.ert");  // a loop, not followed
  ASSERT_EQ(Generate({"gen", "demo", (dir_ / "demo.MD").string()}).status, 0);
  ASSERT_EQ(
      Linux({"export", (dir_ / "demo.MD").string(), "--out", (tree / "экспорт").string()}).status,
      0);
  std::vector<fs::path> exported;
  for (const auto& entry : fs::directory_iterator(tree / "экспорт"))
    exported.push_back(entry.path());
  ASSERT_GE(exported.size(), 2u);
  fs::copy_file(exported[0], tree / "копия.ert.bak");
  fs::create_symlink("копия.ert.bak", tree / "ссылка.ert");  // the target is rewritten
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    if (entry.is_regular_file()) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    }
  }
  const fs::path& read_only = exported[1];
  fs::permissions(read_only, fs::perms::all, fs::perm_options::remove);
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read, fs::perm_options::add);

  for (const std::string mode : {"", "--dry-run"}) {
    SCOPED_TRACE(mode.empty() ? "real run" : "dry run");
    fs::remove_all(dir_ / "linux");
    fs::remove_all(dir_ / "windows");
    const auto copy = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
    for (const char* side : {"linux", "windows"}) {
      fs::copy(tree, dir_ / side, copy);
      // A file of two names, which a rewrite would split.
      fs::create_hard_link(dir_ / side / "экспорт" / exported[0].filename(),
                           dir_ / side / "второе имя.ert");
    }
    std::vector<std::string> linux_args = {"optimize", (dir_ / "linux").string()};
    std::vector<std::string> windows_args = {"optimize", WindowsPath(dir_ / "windows")};
    if (!mode.empty()) {
      linux_args.push_back(mode);
      windows_args.push_back(mode);
    }
    const Result linux_run = Linux(linux_args);
    ASSERT_NE(linux_run.out.find("пропущен"), std::string::npos) << linux_run.out;
    const Result windows_run = Windows(windows_args);
    EXPECT_EQ(windows_run.status, linux_run.status) << windows_run.err;  // 3: files skipped
    EXPECT_EQ(windows_run.out, AsWindowsOutput(linux_run.out, dir_ / "linux", dir_ / "windows"));
    ExpectSameFolders(dir_ / "linux", dir_ / "windows");
  }
  fs::remove(dir_ / "windows" / "второе имя.ert");
  ExpectSameFolders(tree, dir_ / "windows");  // the dry run changed nothing
}

// The attributes of a file as Windows' attrib shows them ("A   H").
std::string Attributes(const fs::path& file) {
  const std::string out = RunShell(Quote(kWineRun.string()) + " cmd /c attrib " +
                                   Quote(WindowsPath(file)) + " 2>/dev/null");
  return out.substr(0, out.find(WindowsPath(file)));
}

TEST_F(WindowsErtkitTest, RewrittenFileKeepsItsAttributes) {
  const fs::path source = dir_ / "source";
  fs::create_directories(source);
  WriteFileBytes(source / "Dialog Stream", "{}");
  const fs::path file = dir_ / "Отчёт.ert";
  ASSERT_EQ(Linux({"pack", source.string(), file.string()}).status, 0);
  RunShell(Quote(kWineRun.string()) + " cmd /c attrib +h " + Quote(WindowsPath(file)));
  ASSERT_NE(Attributes(file).find('H'), std::string::npos);
  const std::string before = ReadFileBytes(file);
  WriteFileBytes(source / "Dialog Stream", "{\"changed\"}");
  const Result pack = Windows({"pack", WindowsPath(source), WindowsPath(file)});
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_FALSE(ReadFileBytes(file) == before);
  EXPECT_NE(Attributes(file).find('H'), std::string::npos) << Attributes(file);
}

std::string Probe(const std::vector<std::string>& args) {
  return CommandLine(Quote(kWineRun.string()) + " " + Quote(kShareProbe.string()), args);
}

// The second open of a file that another process holds, made by ertkit.exe
// and, for the platform's answer, by the probe with the same mode.
struct SecondOpen {
  std::string what;
  std::vector<std::string> ertkit_args;  // FILE, FOLDER and SOURCE stand for the paths
  std::string probe_call;                // open | create
  std::string probe_mode;
};

TEST_F(WindowsErtkitTest, TwoProcessesOnOneFileGetThePlatformsAnswers) {
  if (!fs::exists(kShareProbe)) GTEST_SKIP() << "no " << kShareProbe << " (needs mingw-w64)";
  const fs::path source = dir_ / "source";
  fs::create_directories(source);
  WriteFileBytes(source / "Dialog Stream", "{}");
  WriteFileBytes(source / "big", Pattern(1 << 20, 3));  // more than a pipe holds
  const fs::path original = dir_ / "original.ert";
  ASSERT_EQ(Linux({"pack", source.string(), original.string()}).status, 0);
  const fs::path file = dir_ / "held" / "Отчёт.ert";
  fs::create_directories(file.parent_path());

  const std::string held = WindowsPath(file);
  const std::map<std::string, std::string> places = {
      {"FILE", held}, {"FOLDER", WindowsPath(file.parent_path())}, {"SOURCE", WindowsPath(source)}};
  const std::vector<SecondOpen> second_opens = {
      {"tree", {"tree", "FILE"}, "open", "40000"},
      {"pack over it", {"pack", "SOURCE", "FILE"}, "create", "1012"},
      {"optimize its folder", {"optimize", "FOLDER"}, "open", "10002"},
  };
  // ertkit.exe's own hold (cat: read, priority mode) and another program's
  // (an .ert open for editing: read-write, share-exclusive), each beside the
  // platform holding the file the same way.
  struct Hold {
    std::string what;
    std::string ertkit_command;  // empty: the platform holds it for ertkit.exe too
    std::string probe_mode;
  };
  const std::vector<Hold> holds = {
      {"ertkit.exe cat", WindowsErtkitProgram() + " cat " + Quote(held) + " big", "40000"},
      {"another program", "", "12"},
  };
  for (const Hold& hold : holds) {
    for (const SecondOpen& second : second_opens) {
      // Over a file held that way the platform's create answers E_FAIL
      // (Wine), no share status to compare with.
      if (hold.ertkit_command.empty() && second.probe_call == "create") continue;
      SCOPED_TRACE(hold.what + " holds the file, then " + second.what);
      fs::copy_file(original, file, fs::copy_options::overwrite_existing);
      std::string platform;
      {
        const HeldOpen holder(Probe({"hold", held, hold.probe_mode}));
        ASSERT_EQ(holder.first_line(), "0x00000000");
        platform = RunShell(Probe({second.probe_call, held, second.probe_mode}));
      }
      ASSERT_EQ(platform.size(), 11u) << platform;
      platform.pop_back();
      fs::copy_file(original, file, fs::copy_options::overwrite_existing);

      std::vector<std::string> args;
      for (const std::string& arg : second.ertkit_args) {
        args.push_back(places.count(arg) ? places.at(arg) : arg);
      }
      Result result;
      {
        const HeldOpen holder(hold.ertkit_command.empty() ? Probe({"hold", held, hold.probe_mode})
                                                          : hold.ertkit_command);
        ASSERT_FALSE(holder.first_line().empty());
        result = Windows(args);
        if (platform != "0x00000000") {
          EXPECT_TRUE(ReadFileBytes(file) == ReadFileBytes(original))
              << "a refused open changed the file";
        }
        // The platform sees ertkit.exe's open as one of its own. (Its create
        // over the file empties it before it fails: checked before this.)
        if (!hold.ertkit_command.empty()) {
          EXPECT_EQ(RunShell(Probe({second.probe_call, held, second.probe_mode})), platform + "\n");
        }
      }
      const std::string said = result.out + result.err;
      if (platform == "0x00000000") {
        EXPECT_EQ(result.status, 0) << said;
        EXPECT_EQ(said.find("VIOLATION"), std::string::npos) << said;
      } else {
        EXPECT_NE(said.find(platform), std::string::npos) << "the platform: " << platform << "\n"
                                                          << said;
      }
    }
  }
}

}  // namespace
