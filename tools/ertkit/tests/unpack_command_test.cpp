// ertkit unpack, run as the program, into folders that already hold things:
// links planted there, an earlier unpack under git with the user's own
// files and edits, and temporaries of killed runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "container/cfb/durable.h"
#include "container/cfb/os.h"
#include "container/cfb/tests/cfb_test_util.h"
#include "container/error.h"
#include "tools/ertkit/tests/run_ertkit.h"
#include "tools/ertkit/unpack_manifest.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const fs::path kSamples = fs::path(ERT_SHARED_DIR) / "samples";

const std::string kDialog = std::string("\xFF\x0C\x00", 3) + "{\r\n\"\xCF\xF0\xE8\xE2\xE5\xF2\"}";
const std::string kDialogView = "{\n\"Привет\"}";
const std::string kPage = std::string("MOXCEL\0\1", 8);

// Everything under dir, no link followed: each file's bytes, each link's
// target, each folder; for "nothing was written".
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string path = fs::relative(entry.path(), dir).string();
    if (entry.is_symlink()) {
      all[path] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      all[path] = "folder";
    } else if (entry.is_regular_file()) {
      all[path] = ReadFileBytes(entry.path());
    } else {
      all[path] = "other";
    }
  }
  return all;
}

std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (cfb::durable::IsTemporaryName(entry.path().filename().string()))
      found.push_back(fs::relative(entry.path(), dir).string());
  }
  return found;
}

class UnpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
    cfb::testing::WriteCompoundFile(file_, {{"Dialog Stream", kDialog},
                                            {"Page.1", kPage},
                                            {"Pic/", ""},
                                            {"Pic/__Picture.0000001A", "BM picture"},
                                            {"Old/", ""},
                                            {"Old/Note", "old note"},
                                            {"Kept/", ""},
                                            {"Kept/Note", "kept note"}});
    // The same file after its author removed elements and added one.
    cfb::testing::WriteCompoundFile(later_, {{"Dialog Stream", kDialog},
                                             {"Pic/", ""},
                                             {"Pic/__Picture.0000001A", "BM picture"},
                                             {"New", "new stream"}});
  }
  // Runs under a time limit: a FIFO opened blocking would hang.
  static Result Unpack(const std::string& options, const fs::path& file, const fs::path& dir) {
    return Shell("timeout 60 " + kErtkit.string() + " unpack " + options + Q(file) + " " + Q(dir) +
                 " 2>&1");
  }
  cfb::testing::ScratchDir dir_;
  const fs::path file_ = dir_ / "r.ert";
  const fs::path later_ = dir_ / "later.ert";
};

// A link or a wrong kind of entry planted in DIR, at an element's name or
// on the way to it: what it points to stays byte for byte, and the unpack
// either writes a regular file of its own there or refuses, naming it.
TEST_F(UnpackTest, NeverWritesThroughWhatIsPlantedInTheFolder) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& d, const fs::path& victim)> plant;
    std::string element;  // a regular file with the element's bytes, when the unpack succeeds
    std::string bytes;
    std::string named;  // the entry a refusal names
  };
  auto replace_by_link = [](const fs::path& at, const fs::path& to) {
    fs::remove_all(at);
    fs::is_directory(to) ? fs::create_directory_symlink(to, at) : fs::create_symlink(to, at);
  };
  const std::vector<Case> cases = {
      {"a link at a stream's name",
       [&](const fs::path& d, const fs::path& v) {
         replace_by_link(d / "Dialog Stream", v / "file");
       },
       "Dialog Stream", kDialog, "Dialog Stream"},
      {"a link at a readable text's name",
       [&](const fs::path& d, const fs::path& v) {
         replace_by_link(d / "Dialog Stream.txt", v / "file");
       },
       "Dialog Stream", kDialog, "Dialog Stream.txt"},
      {"a storage's folder replaced by a link to a folder outside",
       [&](const fs::path& d, const fs::path& v) { replace_by_link(d / "Pic", v / "folder"); },
       "Pic/__Picture.0000001A", "BM picture", "Pic"},
      {"the unpacker's folder as a link elsewhere",
       [&](const fs::path& d, const fs::path& v) {
         replace_by_link(d / ".ertkit", v / "elsewhere");
       },
       "Page.1", kPage, ".ertkit"},
      {"a hard link to a file outside at a stream's name",
       [](const fs::path& d, const fs::path& v) {
         fs::remove(d / "Page.1");
         fs::create_hard_link(v / "file", d / "Page.1");
       },
       "Page.1", kPage, "Page.1"},
      {"a FIFO at a stream's name",
       [](const fs::path& d, const fs::path&) {
         fs::remove(d / "Page.1");
         ASSERT_EQ(mkfifo((d / "Page.1").c_str(), 0600), 0);
       },
       "Page.1", kPage, "Page.1"},
      {"a file where a storage's folder belongs",
       [](const fs::path& d, const fs::path&) {
         fs::remove_all(d / "Kept");
         WriteFileBytes(d / "Kept", "the user's");
       },
       "Kept/Note", "kept note", "Kept"},
  };
  int run = 0;
  for (const Case& c : cases) {
    for (const std::string options : {"", "--text "}) {
      SCOPED_TRACE(std::string(c.what) + (options.empty() ? "" : ", --text"));
      const fs::path base = dir_ / ("case" + std::to_string(run++));
      const fs::path victim = base / "victim", d = base / "d";
      fs::create_directories(victim / "folder");
      fs::create_directories(victim / "elsewhere");
      WriteFileBytes(victim / "file", "victim's bytes");
      WriteFileBytes(victim / "folder/__Picture.0000001A", "victim's picture");
      WriteFileBytes(victim / "elsewhere/manifest", "victim's manifest");
      // Plain unpack writes over an earlier one too; --text only over its own.
      ASSERT_EQ(Unpack(options, file_, d).status, 0);
      c.plant(d, victim);
      const auto victims = Snapshot(victim);
      const Result result = Unpack(options, file_, d);
      EXPECT_EQ(Snapshot(victim), victims);
      if (result.status == 0) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d / c.element)));
        EXPECT_EQ(ReadFileBytes(d / c.element), c.bytes);
      } else {
        // 2: the file was taken for an edit (a hard link to other bytes).
        EXPECT_TRUE(result.status == 3 || result.status == 2) << result.out;
        EXPECT_NE(result.out.find((d / c.named).string() + ": "), std::string::npos) << result.out;
      }
    }
  }
}

TEST_F(UnpackTest, TheFolderNamedMayItselfBeALink) {
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "named");
  ASSERT_EQ(Unpack("--text ", file_, dir_ / "named").status, 0);
  ASSERT_EQ(Unpack("--text ", file_, dir_ / "named").status, 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "real/Dialog Stream.txt"), kDialogView);
  EXPECT_TRUE(fs::is_symlink(dir_ / "named"));
}

// unpack --text, git init, add, commit, unpack --text again: the folder is
// as committed, .git and every file the user added stay.
TEST_F(UnpackTest, OverAnEarlierUnpackKeepsGitAndTheUsersFiles) {
  if (Shell("git --version").status != 0) GTEST_SKIP() << "no git";
  std::vector<fs::path> files = {file_};
  if (fs::is_directory(kSamples)) {
    for (const auto& entry : fs::directory_iterator(kSamples)) {
      if (entry.path().extension() == ".ert") files.push_back(entry.path());
    }
  }
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const fs::path d = dir_ / ("git_" + file.stem().string());
    const std::string git = "git -C " + Q(d) + " -c user.name=t -c user.email=t@t ";
    ASSERT_EQ(Unpack("--text ", file, d).status, 0);
    ASSERT_EQ(Shell(git + "init -q && " + git + "add -A && " + git + "commit -qm x").status, 0);
    const Result again = Unpack("--text ", file, d);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(Shell(git + "status --porcelain 2>&1").out, "");
    EXPECT_EQ(Shell(git + "log --oneline | wc -l").out, "1\n");

    WriteFileBytes(d / "NOTES.md", "the user's notes");
    fs::create_directories(d / "mine/sub");
    WriteFileBytes(d / "mine/sub/file", "the user's file");
    ASSERT_EQ(Unpack("--text ", file, d).status, 0);
    EXPECT_EQ(ReadFileBytes(d / "NOTES.md"), "the user's notes");
    EXPECT_EQ(ReadFileBytes(d / "mine/sub/file"), "the user's file");
    EXPECT_EQ(Shell(git + "status --porcelain 2>&1").out, "?? NOTES.md\n?? mine/\n");
  }
}

TEST_F(UnpackTest, FilesOfElementsGoneFromTheFileAreRemoved) {
  const fs::path d = dir_ / "d";
  ASSERT_EQ(Unpack("--text ", file_, d).status, 0);
  WriteFileBytes(d / "Kept/mine", "the user's");  // keeps its folder
  const Result result = Unpack("--text ", later_, d);
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_FALSE(fs::exists(d / "Page.1"));
  EXPECT_FALSE(fs::exists(d / "Old"));
  EXPECT_FALSE(fs::exists(d / "Kept/Note"));
  EXPECT_EQ(ReadFileBytes(d / "Kept/mine"), "the user's");
  EXPECT_EQ(ReadFileBytes(d / "New"), "new stream");
  EXPECT_EQ(ReadFileBytes(d / "Dialog Stream.txt"), kDialogView);
  // What pack makes of the folder is the later file, the user's file aside.
  fs::remove(d / "Kept/mine");
  fs::remove(d / "Kept");
  ASSERT_EQ(Ertkit("pack " + Q(d) + " " + Q(dir_ / "packed.ert")).status, 0);
  EXPECT_EQ(cfb::testing::ReadCompoundFile(dir_ / "packed.ert"),
            cfb::testing::ReadCompoundFile(later_));
}

// An edit not packed yet stops the unpack (status 2, each file named,
// nothing written) until --force; what was packed, or only a change of
// line ends, is no edit.
TEST_F(UnpackTest, RefusesToOverwriteEditsThatWereNotPacked) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& d)> edit;
    bool later;            // unpack the later file over it, not the same one
    std::string listed;    // empty: no edit, the unpack goes ahead
    std::string restored;  // the file --force gives back
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"an edited readable text",
       [](const fs::path& d) { WriteFileBytes(d / "Dialog Stream.txt", "{\n\"Пока\"}"); }, false,
       "Dialog Stream.txt: edited since the earlier unpack", "Dialog Stream.txt", kDialogView},
      {"an edited stream file", [](const fs::path& d) { WriteFileBytes(d / "Page.1", "changed"); },
       false, "Page.1: edited since the earlier unpack", "Page.1", kPage},
      {"an edited file of an element the file no longer has",
       [](const fs::path& d) { WriteFileBytes(d / "Old/Note", "changed"); }, true,
       "Old/Note: edited since the earlier unpack, and its element is gone", "", ""},
      {"a user's file at a new element's name",
       [](const fs::path& d) { WriteFileBytes(d / "New", "the user's"); }, true,
       "New: not written by an earlier unpack", "New", "new stream"},
      {"only CR LF line ends in a readable text",
       [](const fs::path& d) { WriteFileBytes(d / "Dialog Stream.txt", "{\r\n\"Привет\"}"); },
       false, "", "Dialog Stream.txt", kDialogView},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path d = dir_ / ("edit" + std::to_string(run++));
    const fs::path& file = c.later ? later_ : file_;
    ASSERT_EQ(Unpack("--text ", file_, d).status, 0);
    c.edit(d);
    const auto before = Snapshot(d);
    const Result result = Unpack("--text ", file, d);
    if (!c.listed.empty()) {
      EXPECT_EQ(result.status, 2) << result.out;
      EXPECT_NE(result.out.find((d / c.listed).string()), std::string::npos) << result.out;
      EXPECT_EQ(Snapshot(d), before);
      const Result forced = Unpack("--text --force ", file, d);
      EXPECT_EQ(forced.status, 0) << forced.out;
    } else {
      EXPECT_EQ(result.status, 0) << result.out;
    }
    if (!c.restored.empty()) {
      EXPECT_EQ(ReadFileBytes(d / c.restored), c.bytes);
    }
  }
}

TEST_F(UnpackTest, AnEditThatWasPackedIsNoLongerAnEdit) {
  const fs::path d = dir_ / "d";
  ASSERT_EQ(Unpack("--text ", file_, d).status, 0);
  WriteFileBytes(d / "Dialog Stream.txt", "{\n\"Пока\"}");
  ASSERT_EQ(Ertkit("pack " + Q(d) + " " + Q(file_)).status, 0);
  const Result result = Unpack("--text ", file_, d);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(ReadFileBytes(d / "Dialog Stream.txt"), "{\n\"Пока\"}");
  // The manifest now records the edit as written: a second edit is one again.
  WriteFileBytes(d / "Dialog Stream.txt", "{\n\"Снова\"}");
  EXPECT_EQ(Unpack("--text ", file_, d).status, 2);
}

// Killed unpacks leave temporaries; the next unpack into the folder removes
// them, and leaves alone one that a live writer holds locked.
TEST_F(UnpackTest, TheNextRunRemovesTheTemporariesOfKilledOnes) {
  ert_test::ElementTree big;
  big["Pic/"] = "";
  for (int i = 0; i < 16; ++i) {
    big["Pic/Data." + std::to_string(i)] = std::string(2 << 20, static_cast<char>(i));
  }
  const fs::path file = dir_ / "big.ert";
  cfb::testing::WriteCompoundFile(file, big);
  const fs::path d = dir_ / "d";
  ASSERT_EQ(Unpack("--text ", file, d).status, 0);
  // Killed as soon as one of its temporaries is seen (a shell glob, no
  // process started per look), until one is left behind.
  const std::string temporaries = Q(d / "Pic") + "/.cfb-*.tmp";
  bool left = false;
  for (int attempt = 0; attempt < 10 && !left; ++attempt) {
    Shell("{ " + kErtkit.string() + " unpack --text " + Q(file) + " " + Q(d) +
          " >/dev/null 2>&1 & pid=$!; while kill -0 $pid 2>/dev/null; do set -- " + temporaries +
          "; if [ -e \"$1\" ]; then kill -9 $pid; break; fi; done; wait $pid; } 2>/dev/null");
    left = !Temporaries(d).empty();
  }
  EXPECT_TRUE(left) << "no kill came while a temporary was there";
  WriteFileBytes(d / ".cfb-Stale0.tmp", "a killed run's");
  const int held = open((d / ".cfb-Held00.tmp").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const Result rerun = Unpack("--text ", file, d);
  EXPECT_EQ(rerun.status, 0) << rerun.out;
  EXPECT_EQ(Temporaries(d), std::vector<std::string>{".cfb-Held00.tmp"});
  close(held);
  EXPECT_EQ(ReadFileBytes(d / "Pic/Data.15"), big.at("Pic/Data.15"));
}

TEST(UnpackManifestTest, StreamChecksumIsOptional) {
  Manifest manifest;
  ManifestRecord with_crc, without_crc;
  with_crc.crc = 0x0123abcd;
  manifest.records = {{{u"a"}, with_crc}, {{u"b"}, without_crc}};
  const std::string text = WriteManifest(manifest);
  EXPECT_NE(text.find("stream\ta\t0123abcd\nstream\tb\n"), std::string::npos) << text;
  const Manifest read = ReadManifest(text, "m");
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0].second.crc, 0x0123abcdu);
  EXPECT_EQ(read.records[1].second.crc, std::nullopt);
  EXPECT_THROW(ReadManifest("ertkit unpack --text 1\nstream\ta\tnothex!!\n", "m"),
               container::Error);
}

}  // namespace
}  // namespace ertkit
