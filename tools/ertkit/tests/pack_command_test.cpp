// ertkit pack run as the program: a failed or killed pack leaves FILE as it
// was; links, FIFOs and devices are left out without a wait; texts saved by
// any editor; files that belong to no element; a damaged layout never gives
// a file with other content.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "container/cfb/tests/cfb_test_util.h"
#include "tools/ertkit/element_tree.h"
#include "tools/ertkit/tests/run_ertkit.h"

extern char** environ;

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using cfb::testing::ReadCompoundFile;
using cfb::testing::ReadFileBytes;
using cfb::testing::WriteCompoundFile;
using cfb::testing::WriteFileBytes;
using testing::Ertkit;
using testing::kErtkit;
using testing::Q;
using testing::Result;
using testing::Shell;

const fs::path kSamples = fs::path(ERT_SHARED_DIR) / "samples";

// Files by path below dir; a path ending in '/' is a folder.
void MakeFolder(const fs::path& dir, const std::map<std::string, std::string>& files) {
  fs::create_directories(dir);
  for (const auto& [path, bytes] : files) {
    if (path.ends_with('/')) {
      fs::create_directories(dir / path);
    } else {
      fs::create_directories((dir / path).parent_path());
      WriteFileBytes(dir / path, bytes);
    }
  }
}

// The names of the library's temporaries in folder.
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".cfb-")) names.push_back(name);
  }
  return names;
}

std::string ToCrLf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
    fs::create_directories(out_);
    WriteCompoundFile(target_, {{"Keep", "the good file"}, {"S/", ""}, {"S/x", "1"}});
    good_ = ReadFileBytes(target_);
  }

  cfb::testing::ScratchDir dir_;
  const fs::path out_ = dir_ / "out";
  const fs::path target_ = out_ / "f.ert";
  std::string good_;
};

TEST_F(PackTest, FailedPackLeavesTheTargetByteForByte) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::string shell_prefix;  // run before ertkit in the same shell
    std::string expected;      // in the message
    bool needs_non_root = false;
    bool unpacked = false;  // files as a compound file's elements, unpacked with --text
  };
  const std::string big = cfb::testing::Pattern(300000, 5);
  const std::vector<Case> cases = {
      {"a name of more than 31 units",
       {{"b_new", "new"}, {"this_name_is_much_longer_than_thirty_one_units", "x"}},
       "",
       "this_name_is_much_longer_than_thirty_one_units: the name "
       "\"this_name_is_much_longer_than_thirty_one_units\" has 46 characters (UTF-16 units); a "
       "compound file's names hold at most 31"},
      {"a folder that stands for '/'",
       {{"a", "1"}, {"%2F/", ""}, {"%2F/b", "2"}},
       "",
       "%2F: the name \"/\" holds '/', which a compound file's names cannot hold"},
      {"a name with '!'", {{"a!b", "1"}}, "", "a!b: the name \"a!b\" holds '!'"},
      {"the file-size limit while FILE is written",
       {{"big", big}},
       "ulimit -f 64; trap '' XFSZ; ",
       "f.ert: записать составной документ: нет места на диске (STG_E_MEDIUMFULL 0x80030070)"},
      {"an unreadable file", {{"a", "1"}, {"locked", "2"}}, "", "locked: cannot read", true},
      {"the file-size limit while a layout's file is written",
       {{"Dialog Stream", "{}"}, {"big", big}},
       "ulimit -f 64; trap '' XFSZ; ",
       "f.ert: записать составной документ: нет места на диске (STG_E_MEDIUMFULL 0x80030070)",
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_non_root && ::geteuid() == 0) continue;  // root reads any file
    const fs::path folder = dir_ / "in";
    fs::remove_all(folder);
    if (c.unpacked) {
      cfb::testing::Tree elements;
      for (const auto& [path, bytes] : c.files) elements[path] = bytes;
      WriteCompoundFile(dir_ / "in.ert", elements);
      ASSERT_EQ(Ertkit("unpack --text " + Q(dir_ / "in.ert") + " " + Q(folder)).status, 0);
      ASSERT_TRUE(fs::exists(folder / ".ertkit/layout"));
    } else {
      MakeFolder(folder, c.files);
    }
    if (c.needs_non_root) fs::permissions(folder / "locked", fs::perms::none);
    const Result result = Shell(c.shell_prefix + kErtkit.string() + " pack " + Q(folder) + " " +
                                Q(target_) + " 2>&1");
    EXPECT_EQ(result.status, 3) << result.out;
    EXPECT_TRUE(Contains(result.out, c.expected)) << result.out;
    EXPECT_TRUE(ReadFileBytes(target_) == good_);
    EXPECT_EQ(Temporaries(out_), std::vector<std::string>{});
    if (c.needs_non_root) fs::permissions(folder / "locked", fs::perms::owner_all);
  }
}

pid_t StartPack(const fs::path& folder, const fs::path& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string program = kErtkit.string(), dir = folder.string(), out = file.string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("pack"),
                  const_cast<char*>(dir.c_str()), const_cast<char*>(out.c_str()), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Killed while it writes its temporary, pack leaves FILE as it was; the next
// run removes the killed one's temporary (and one planted there), and only
// those.
TEST_F(PackTest, KilledPackLeavesTheTargetAndTheNextRunCleansUp) {
  const fs::path big = dir_ / "big";
  for (int i = 0; i < 8; ++i) {
    MakeFolder(big, {{"s" + std::to_string(i), std::string(16 << 20, static_cast<char>('a' + i))}});
  }
  bool killed_mid_write = false;
  for (int round = 0; round < 10 && !killed_mid_write; ++round) {
    WriteFileBytes(target_, good_);
    const pid_t pid = StartPack(big, target_);
    ASSERT_GT(pid, 0);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Temporaries(out_).empty() && ::waitpid(pid, &status, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(pid, SIGKILL);  // a pid that ended is not reused before it is waited for
    ::waitpid(pid, &status, 0);
    if (ReadFileBytes(target_) == good_) {
      killed_mid_write = !Temporaries(out_).empty();
    } else {  // the pack got to its rename first: the whole new file
      EXPECT_EQ(ReadCompoundFile(target_).size(), 8u);
    }
  }
  ASSERT_TRUE(killed_mid_write) << "no kill landed while the temporary was written";
  EXPECT_TRUE(ReadFileBytes(target_) == good_);

  WriteFileBytes(out_ / ".cfb-AbC123.tmp", "a killed run's");
  WriteFileBytes(out_ / ".cfb-other.txt", "not a temporary of ours");
  MakeFolder(dir_ / "small", {{"a", "1"}});
  ASSERT_EQ(Ertkit("pack " + Q(dir_ / "small") + " " + Q(target_)).status, 0);
  EXPECT_EQ(Temporaries(out_), std::vector<std::string>{".cfb-other.txt"});
  EXPECT_EQ(ReadCompoundFile(target_), (cfb::testing::Tree{{"a", "1"}}));
}

// Links, a FIFO and a link to a device are left out, each named, and pack
// neither waits on them nor reads through them.
TEST_F(PackTest, LinksFifosAndDevicesAreLeftOutByName) {
  const fs::path folder = dir_ / "in";
  MakeFolder(folder, {{"real", "1"}, {"sub/inner", "2"}});
  MakeFolder(dir_ / "outside", {{"secret", "3"}});
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder / "sub/fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", folder / "zero");
  fs::create_symlink("/etc/passwd", folder / "passwd");
  fs::create_directory_symlink(dir_ / "outside", folder / "elsewhere");
  fs::create_symlink("real", folder / "inside");
  fs::create_directory_symlink("sub", folder / "sub_again");
  const Result result =
      Shell("timeout 10 " + kErtkit.string() + " pack " + Q(folder) + " " + Q(target_) + " 2>&1");
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(ReadCompoundFile(target_),
            (cfb::testing::Tree{{"real", "1"}, {"sub/", ""}, {"sub/inner", "2"}}));
  for (const char* link : {"zero", "passwd", "elsewhere", "inside", "sub_again"}) {
    EXPECT_TRUE(Contains(result.out,
                         (folder / link).string() + ": left out: a symbolic link, not followed\n"))
        << result.out;
  }
  for (const char* fifo : {"fifo", "sub/fifo"}) {
    EXPECT_TRUE(
        Contains(result.out, (folder / fifo).string() + ": left out: a FIFO, not a regular file\n"))
        << result.out;
  }
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 7) << result.out;

  // --strict: each of them stops the pack, FILE untouched.
  WriteFileBytes(target_, good_);
  const Result strict = Shell("timeout 10 " + kErtkit.string() + " pack --strict " + Q(folder) +
                              " " + Q(target_) + " 2>&1");
  EXPECT_EQ(strict.status, 3) << strict.out;
  EXPECT_TRUE(Contains(strict.out, "passwd: not an element: a symbolic link")) << strict.out;
  EXPECT_TRUE(Contains(strict.out, "7 entries are no elements (--strict)")) << strict.out;
  EXPECT_TRUE(ReadFileBytes(target_) == good_);
}

// A folder of unpack --text of r.ert with two text streams of either line end.
class UnpackedPackTest : public PackTest {
 protected:
  void SetUp() override {
    PackTest::SetUp();
    if (IsSkipped()) return;
    WriteCompoundFile(file_, original_);
    ASSERT_EQ(Ertkit("unpack --text " + Q(file_) + " " + Q(folder_)).status, 0);
  }
  // The packed file's elements, or a failure.
  cfb::testing::Tree Pack(const std::string& options = "") {
    const Result result = Ertkit("pack " + options + Q(folder_) + " " + Q(target_));
    EXPECT_EQ(result.status, 0) << result.out;
    out_text_ = result.out;
    return ReadCompoundFile(target_);
  }

  const cfb::testing::Tree original_ = {
      {"Main MetaData Stream", std::string("\xFF\x05\x00{\r\n1}", 8) + '\0'},
      {"Container.Contents", "{\"a\",\n\"b\"}"},
      {"Page.1", std::string("MOXCEL\0\1", 8)},
      {"Pic/", ""},
      {"Pic/Data", "picture"}};
  cfb::testing::ScratchDir files_;
  const fs::path file_ = files_ / "r.ert";
  const fs::path folder_ = files_ / "u";
  std::string out_text_;
};

// An edited text reads alike with LF or CR LF line ends and with a UTF-8
// byte-order mark; the stream keeps its own line ends.
TEST_F(UnpackedPackTest, EditedTextsFromAnyEditorPackAlike) {
  const std::string crlf_stream =
      std::string("\xFF\x0C\x00{\r\n\"\xC7\xE0\xE4\xE0\xF7\xE0\"}", 15) + '\0';
  const std::string lf_stream = "{\"a\",\n\"\xC7\xE0\"}";
  for (const std::string prefix : {"", "\xEF\xBB\xBF"}) {
    for (const bool windows : {false, true}) {
      SCOPED_TRACE(std::string(windows ? "CR LF" : "LF") + (prefix[0] ? " with a BOM" : ""));
      auto put = [&](const char* name, const std::string& text) {
        WriteFileBytes(folder_ / name, prefix + (windows ? ToCrLf(text) : text));
      };
      put("Main MetaData Stream.txt", "{\n\"Задача\"}");
      put("Container.Contents.txt", "{\"a\",\n\"За\"}");
      const cfb::testing::Tree packed = Pack();
      EXPECT_EQ(packed.at("Main MetaData Stream"), crlf_stream);
      EXPECT_EQ(packed.at("Container.Contents"), lf_stream);
    }
  }
}

// Files that belong to no element are left out, each named; new elements the
// user made are taken; --strict stops at the first kind.
TEST_F(UnpackedPackTest, FilesOfNoElementAreLeftOutByName) {
  const std::string long_name(40, 'n');
  const std::vector<std::string> stray = {
      "Thumbs.db",  "desktop.ini",   "Main MetaData Stream.txt~",
      "#Page.1#",   ".gitkeep",      "README.md",
      "notes.bak",  "Pic/Data.orig", "Pic/.DS_Store",
      ".git",       long_name,       "a%21b.txt",
      "Page.1.txt",
  };
  for (const std::string& name : stray) {
    if (name != ".git") WriteFileBytes(folder_ / name, "stray");
  }
  MakeFolder(folder_, {{".git/objects/4b/825dc642cb6eb9a060e54bf8d69288fbee4904", "git's"},
                       {"Extra", "new stream"},
                       {"Notes.txt", "new text\n"},
                       {"New/inner", "in a new storage"},
                       {"New/inner.swp", "vim's"}});
  cfb::testing::Tree expected = original_;
  expected["Extra"] = "new stream";
  expected["Notes"] = "new text\n";
  expected["New/"] = "";
  expected["New/inner"] = "in a new storage";
  EXPECT_EQ(Pack(), expected);
  for (const std::string& name : stray) {
    EXPECT_TRUE(Contains(out_text_, (folder_ / name).string() + ": left out: ")) << name << "\n"
                                                                                 << out_text_;
  }
  EXPECT_TRUE(
      Contains(out_text_, (folder_ / "New/inner.swp").string() + ": left out: an editor's backup"))
      << out_text_;
  EXPECT_TRUE(Contains(out_text_, long_name + ": left out: the name \"" + long_name + "\" has 40"))
      << out_text_;
  EXPECT_EQ(std::count(out_text_.begin(), out_text_.end(), '\n'),
            static_cast<long>(stray.size()) + 1)
      << out_text_;

  WriteFileBytes(target_, good_);
  const Result strict = Ertkit("pack --strict " + Q(folder_) + " " + Q(target_));
  EXPECT_EQ(strict.status, 3) << strict.out;
  EXPECT_TRUE(Contains(strict.out, (folder_ / "Thumbs.db").string() + ": not an element: "))
      << strict.out;
  EXPECT_TRUE(ReadFileBytes(target_) == good_);

  // Without a manifest only the hidden entries are left out.
  const fs::path plain = files_ / "plain";
  MakeFolder(plain, {{".git/HEAD", "ref"}, {"README.md", "notes"}, {"a", "1"}});
  const Result result = Ertkit("pack " + Q(plain) + " " + Q(target_));
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, "ertkit pack: " + (plain / ".git").string() +
                            ": left out: a hidden name (no element's file starts with a dot)\n");
  EXPECT_EQ(ReadCompoundFile(target_), (cfb::testing::Tree{{"README.md", "notes"}, {"a", "1"}}));
}

// Every real sample, unpacked, with every text, the manifest and the layout
// saved with CR LF line ends (and the texts with a byte-order mark too),
// packs back into the sample byte for byte.
TEST(PackSamplesTest, CrLfAndByteOrderMarksGiveBackEverySample) {
  if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
  if (!fs::is_directory(kSamples)) GTEST_SKIP() << "no shared samples";
  cfb::testing::ScratchDir dir;
  int samples = 0;
  for (const auto& sample : fs::directory_iterator(kSamples)) {
    if (sample.path().filename() == "README.md") continue;
    SCOPED_TRACE(sample.path().string());
    for (const bool bom : {false, true}) {
      const fs::path folder = dir / "u";
      fs::remove_all(folder);
      ASSERT_EQ(Ertkit("unpack --text " + Q(sample.path()) + " " + Q(folder)).status, 0);
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file()) continue;
        const bool text = path.extension() == ".txt";
        if (!text && path.parent_path().filename() != ".ertkit") continue;
        WriteFileBytes(path, (bom && text ? "\xEF\xBB\xBF" : "") + ToCrLf(ReadFileBytes(path)));
      }
      const Result result = Ertkit("pack " + Q(folder) + " " + Q(dir / "p.ert"));
      ASSERT_EQ(result.status, 0) << result.out;
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(ReadFileBytes(dir / "p.ert") == ReadFileBytes(sample.path()));
    }
    ++samples;
  }
  EXPECT_GT(samples, 0);
}

// With bits flipped in .ertkit/layout, pack either fails or writes a file
// whose elements are the folder's: never status 0 with other content. Some
// of the damaged layouts give a file that only reading it back shows to be
// wrong.
TEST(PackSamplesTest, FlippedLayoutBitsNeverGiveOtherContent) {
  if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
  const fs::path sample = kSamples / "vetrf-OtchetPoVSD.ert";
  if (!fs::exists(sample)) GTEST_SKIP() << "no shared samples";
  cfb::testing::ScratchDir dir;
  const fs::path folder = dir / "u", packed = dir / "p.ert";
  ASSERT_EQ(Ertkit("unpack --text " + Q(sample) + " " + Q(folder)).status, 0);
  const fs::path layout_file = folder / ".ertkit/layout";
  const std::string layout = ReadFileBytes(layout_file);
  const ElementTree expected = ReadElementTree(sample);
  std::mt19937 random(21);
  int failed = 0, caught = 0;
  for (int round = 0; round < 400; ++round) {
    std::string damaged = layout;
    const int bits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < bits; ++i) {
      damaged[random() % damaged.size()] ^= static_cast<char>(1 << (random() % 8));
    }
    WriteFileBytes(layout_file, damaged);
    fs::remove(packed);
    const Result result = Ertkit("pack " + Q(folder) + " " + Q(packed));
    if (result.status != 0) {
      ++failed;
      continue;
    }
    caught += Contains(result.out, "holds other elements") || Contains(result.out, "read back");
    EXPECT_TRUE(SameElements(ReadElementTree(packed), expected))
        << "round " << round << ": status 0 with other content\n"
        << result.out;
  }
  RecordProperty("failed", failed);
  RecordProperty("caught_by_reading_back", caught);
  EXPECT_GT(caught, 0);
}

}  // namespace
}  // namespace ertkit
