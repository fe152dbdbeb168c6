// unpack --source and pack, run as the program: the byte-identical round
// trip, edits the platform opens and that unpack gives back, and the edits
// that cannot be assembled.
#include <gtest/gtest.h>

#include <map>

#include "container/cfb/tests/cfb_test_util.h"
#include "container/text.h"
#include "tests/support/shell.h"
#include "tools/ertkit/element_tree.h"
#include "tools/ertkit/tests/run_ertkit.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Runs unpack --source and pack on samples, generated configurations and small compound files,
// each test in a scratch folder of its own. The round-trip tests compare the packed bytes with the
// original and the first tree with a second one. The editing tests change files between the two
// commands, then expect either a tree that comes back with the edit or a refusal that leaves the
// target file alone. Tests that need the shared samples skip when these are absent.
const fs::path kShared = ERT_SHARED_DIR;
const fs::path kSamples = kShared / "samples";
const fs::path kMd = kSamples / "vetrf-1Cv7.MD";

// Every file of a tree but the layout, which a compact new file changes.
std::map<std::string, std::string> TreeFiles(const fs::path& dir) {
  std::map<std::string, std::string> files = FolderFileBytes(dir);
  files.erase(".ertkit/layout");
  return files;
}

// Replaces the first occurrence only. A text that is not found fails the test but comes back
// unchanged, so the caller goes on and a stale search string shows up under its own name.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class SourceTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kErtkit)) GTEST_SKIP() << "ertkit is not built";
  }

  // unpack --source, pack: the original's bytes; a second unpack of the
  // packed file: the same tree.
  void ExpectRoundTrip(const fs::path& file) {
    const std::string name = file.filename().string();
    // The prefixes keep the two trees and the packed file apart, and the file's name keeps samples
    // apart, as one test runs many of them in the same scratch folder.
    const fs::path dir = dir_ / ("u_" + name), again = dir_ / ("a_" + name);
    const fs::path packed = dir_ / ("p_" + name);
    ASSERT_EQ(Ertkit("unpack --source " + Q(file) + " " + Q(dir)).status, 0) << file;
    ASSERT_EQ(Ertkit("pack " + Q(dir) + " " + Q(packed)).status, 0) << file;
    // Compared inside EXPECT_TRUE, so a mismatch prints the file's name and not the bytes of both
    // files.
    EXPECT_TRUE(ReadFileBytes(packed) == ReadFileBytes(file)) << file;
    ASSERT_EQ(Ertkit("unpack --source " + Q(packed) + " " + Q(again)).status, 0) << file;
    // Equal trees here mean equal apart from the layout, which TreeFiles drops.
    EXPECT_TRUE(TreeFiles(dir) == TreeFiles(again)) << file;
  }

  cfb::testing::ScratchDir dir_;
};

TEST_F(SourceTreeTest, EverySampleComesBackByteForByte) {
  if (!fs::is_directory(kSamples)) GTEST_SKIP() << "no shared samples";
  for (const auto& entry : fs::directory_iterator(kSamples)) {
    // A failed ASSERT in ExpectRoundTrip ends that one sample only; the loop goes on to the next.
    if (entry.is_regular_file() && entry.path().filename() != "README.md")
      ExpectRoundTrip(entry.path());
  }
}

TEST_F(SourceTreeTest, GeneratedConfigurationsComeBackByteForByte) {
  for (const char* size : {"--reports 0 --processings 0", "--reports 3 --processings 2",
                           "--reports 40 --processings 10 --pictures 8 --md-size 3000000"}) {
    // The option string holds spaces and dashes, so its hash serves as the file name. The name has
    // to differ between the sizes only, since ExpectRoundTrip derives its folders from it.
    const fs::path md = dir_ / (std::to_string(std::hash<std::string>{}(size)) + ".md");
    ASSERT_EQ(Ertbench("gen md " + Q(md) + " " + size).status, 0) << size;
    ExpectRoundTrip(md);
  }
}

TEST_F(SourceTreeTest, ObjectsAreNamedByTheirIdentifiers) {
  if (!fs::exists(kMd)) GTEST_SKIP() << "no shared samples";
  const fs::path dir = dir_ / "md";
  ASSERT_EQ(Ertkit("unpack --source " + Q(kMd) + " " + Q(dir)).status, 0);
  const auto files = TreeFiles(dir);
  for (const char* path :
       {"Конфигурация.txt", "ГлобальныйМодуль.txt", "Документы/ВСД_входящий/Описание.txt",
        "Документы/ВСД_входящий/Модуль.txt", "Документы/ВСД_входящий/Форма/Диалог.txt",
        "Документы/ВСД_входящий/Форма/Модуль.txt", "Документы/ВСД_входящий/Форма/Таблица1.mxl",
        "Справочники/Контрагенты/Формы/ФормаСписка/Форма/Диалог.txt",
        "Справочники/Контрагенты/ФормаГруппы/Форма/Диалог.txt",
        "Журналы/ВСД/Формы/ФормаСписка/Форма/Диалог.txt",
        "Обработки/ВСД_ОтправкаИзФормы/Форма/Модуль.txt",
        "Перечисления/ВСД2_РезультатИсследований/Описание.txt", "Картинки/Галерея.bin"}) {
    EXPECT_TRUE(files.count(path)) << path;
  }
  // at() throws if the path is absent, which also fails the test.
  EXPECT_TRUE(files.at("Документы/ВСД_входящий/Форма/Модуль.txt").find("Процедура") !=
              std::string::npos);
  // The description opens with the object's id and identifier. The same 174 ends the storage name
  // Document_Number174 that the edits below use.
  EXPECT_TRUE(files.at("Документы/ВСД_входящий/Описание.txt")
                  .starts_with("{\"174\",\"ВСД_входящий\",\"\",\"ВСД вход\","));
  // No binary copy of a text, and texts only as UTF-8 with LF line ends.
  for (const auto& [path, bytes] : files) {
    EXPECT_FALSE(path.ends_with(".txt") && bytes.find('\r') != std::string::npos) << path;
    // The bytes are decoded from Windows-1251 first, because the word searched for is UTF-8 in
    // this source and would not match the raw bytes of a module.
    EXPECT_FALSE(path.ends_with(".bin") &&
                 container::Cp1251ToUtf8(bytes).find("Процедура") != std::string::npos)
        << path;
  }
}

// The platform's structured storage opens the file: stg dump lists the
// element with the bytes our library reads from it.
void ExpectPlatformOpens(const fs::path& file, const std::string& element) {
  const fs::path stg = kShared / "stg/stg";
  // Where stg cannot run, the check ends without a failure or a skip, and the rest of the calling
  // test still counts.
  if (!ert_test::CanRunStg(stg)) return;
  int status = -1;
  // The lock lets one holder of this lock file run at a time. With -o flock closes its descriptor
  // before it starts the command, so a process that stg leaves behind does not keep the lock.
  const std::string dump = ert_test::RunShell(
      "flock -o /tmp/ert-stg.lock " + Q(stg) + " dump " + Q(file) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << dump;
  const std::string hash = ert_test::RunShell(kErtkit.string() + " cat " + Q(file) + " " +
                                              testing::ShellWord(element) + " | sha256sum");
  // The tab after the name makes the match end where the element's name ends, so a longer name
  // that merely starts the same does not pass.
  EXPECT_NE(dump.find(element + "\tstream\t"), std::string::npos) << dump;
  // sha256sum prints 64 hex digits and then a file name; substr keeps the digits.
  EXPECT_NE(dump.find(hash.substr(0, 64)), std::string::npos) << element << "\n" << dump;
}

TEST_F(SourceTreeTest, EditsArePackedOpenedByThePlatformAndUnpackedAgain) {
  if (!fs::exists(kMd)) GTEST_SKIP() << "no shared samples";
  const std::string document = "Документы/ВСД_входящий/";
  const std::string enumeration = "Перечисления/ВСД2_РезультатИсследований";
  struct Edit {
    const char* what;
    std::string file;
    // Takes the whole text of the file and returns the text to write back.
    std::function<std::string(const std::string&)> change;
    std::string element;  // the stream that changes
    std::string edited;   // a text the element's readable form holds after the edit
  };
  const Edit edits[] = {
      {"a module line, saved with CR LF", document + "Форма/Модуль.txt",
       [](const std::string& text) {
         return Replaced(Replaced(text, "Процедура", "// правка\nПроцедура"), "\n", "\r\n");
       },
       "Document/Document_Number174/WorkBook/MD Programm text", "// правка"},
      {"a dialog control", document + "Форма/Диалог.txt",
       [](const std::string& text) {
         return Replaced(text, "{\"Особые отметки:\",", "{\"Особые отметки (правка):\",");
       },
       "Document/Document_Number174/WorkBook/Dialog Stream", "Особые отметки (правка):"},
      {"an object's description", "Справочники/Контрагенты/Описание.txt",
       [](const std::string& text) {
         return Replaced(text, "\"Юридическое или физическое лицо\"", "\"Юр. или физ. лицо\"");
       },
       "Metadata/Main MetaData Stream", "\"Юр. или физ. лицо\""},
      {"a new object", "Конфигурация.txt",
       [&](const std::string& text) {
         // The new word follows an existing one after a comma, as items of the list are separated.
         // The folder it names is made in the loop below; a word without its folder stops the
         // pack, as the next test shows.
         return Replaced(text, "@" + enumeration, "@" + enumeration + ",\n@Перечисления/Новое");
       },
       "Metadata/Main MetaData Stream", "{\"950\",\"Новое\",\"\",\"\",\n{\"EnumVal\"}}"},
  };
  int number = 0;
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    // The number goes up here and is only read below, so one edit's folder, packed file and second
    // tree share it: e1, e1.md, a1.
    const fs::path dir = dir_ / ("e" + std::to_string(++number));
    const fs::path packed = dir_ / ("e" + std::to_string(number) + ".md");
    // Each edit starts from a fresh unpack, so edits do not add up and a failure belongs to one of
    // them.
    ASSERT_EQ(Ertkit("unpack --source " + Q(kMd) + " " + Q(dir)).status, 0);
    WriteFileBytes(dir / edit.file, edit.change(ReadFileBytes(dir / edit.file)));
    // The edit of a description also changes the Main MetaData Stream, so the file's name is what
    // singles out the new object.
    if (edit.element == "Metadata/Main MetaData Stream" && edit.file == "Конфигурация.txt") {
      fs::create_directories(dir / "Перечисления/Новое");
      WriteFileBytes(dir / "Перечисления/Новое/Описание.txt",
                     "{\"950\",\"Новое\",\"\",\"\",\n{\"EnumVal\"}}\n");
    }
    const Result pack = Ertkit("pack " + Q(dir) + " " + Q(packed));
    ASSERT_EQ(pack.status, 0) << pack.out;
    ExpectPlatformOpens(packed, edit.element);
    const fs::path again = dir_ / ("a" + std::to_string(number));
    ASSERT_EQ(Ertkit("unpack --source " + Q(packed) + " " + Q(again)).status, 0);
    // The edited tree itself is the expectation: what was packed must come back file for file.
    const auto expected = TreeFiles(dir);
    const auto unpacked = TreeFiles(again);
    for (const auto& [path, bytes] : expected) {
      const auto found = unpacked.find(path);
      ASSERT_TRUE(found != unpacked.end()) << path;
      std::string lf = bytes;  // the unpack writes LF line ends; the edit came with CR LF
      for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
      EXPECT_TRUE(found->second == lf) << path;
    }
    // The loop finds files that were lost or changed; equal counts rule out extra ones.
    EXPECT_EQ(unpacked.size(), expected.size());
    // For the new object the edited text stands in its own description, not in the configuration
    // file where its word was added.
    const std::string shown =
        edit.file == "Конфигурация.txt" ? "Перечисления/Новое/Описание.txt" : edit.file;
    EXPECT_NE(unpacked.at(shown).find(edit.edited), std::string::npos) << shown;
  }
}

TEST_F(SourceTreeTest, WhatCannotBeAssembledStopsThePackNamingFileAndLine) {
  if (!fs::exists(kMd)) GTEST_SKIP() << "no shared samples";
  const std::string described = "Справочники/Контрагенты/Описание.txt";
  struct Case {
    const char* what;
    // Gets the folder of a freshly unpacked tree and spoils one thing in it.
    std::function<void(const fs::path&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"a broken brace list",
       [&](const fs::path& dir) {
         // Without the comma two items of the list stand side by side, and the message points at
         // the brace that opens the second.
         WriteFileBytes(dir / described,
                        Replaced(ReadFileBytes(dir / described), "{\"Form\",", "{\"Form\""));
       },
       described + ": line 12: a comma is missing before '{'"},
      {"an identifier renamed in its description only",
       [&](const fs::path& dir) {
         WriteFileBytes(dir / described, Replaced(ReadFileBytes(dir / described), "\"Контрагенты\"",
                                                  "\"Партнеры\""));
       },
       described + ": line 1: the identifier \"Партнеры\" is not the folder's name"},
      {"an object's id changed",
       [](const fs::path& dir) {
         const fs::path file = dir / "Документы/ВСД_входящий/Описание.txt";
         // The id in the text has to agree with the number in the storage's name, so 175 is
         // refused against Document_Number174.
         WriteFileBytes(file, Replaced(ReadFileBytes(file), "{\"174\",", "{\"175\","));
       },
       "Документы/ВСД_входящий/Описание.txt: line 1: the id \"175\" is not 174, the number of "
       "Document/Document_Number174"},
      {"a folder renamed without its @ word",
       [](const fs::path& dir) {
         // The word in the configuration file still names the old folder, so the message points at
         // that word's line.
         fs::rename(dir / "Справочники/Склады", dir / "Справочники/Склад");
       },
       "Конфигурация.txt: line 12: @Справочники/Склады: there is no"},
      {"a stream's file removed",
       [](const fs::path& dir) { fs::remove(dir / "Документы/ВСД_входящий/Форма/Модуль.txt"); },
       "Документы/ВСД_входящий/Форма/Модуль.txt: missing"},
      {"a file that belongs to no element",
       [](const fs::path& dir) { WriteFileBytes(dir / "Документы/Новый.txt", "x"); },
       "Документы/Новый.txt: belongs to no element"},
      {"a character without a Windows-1251 form",
       [](const fs::path& dir) { WriteFileBytes(dir / "ГлобальныйМодуль.txt", "// ✓\n"); },
       "ГлобальныйМодуль.txt: line 1: the character \"✓\" (U+2713) has no Windows-1251 form"},
  };
  // The target exists beforehand with known bytes, which shows that a refused pack leaves an
  // earlier output as it was. One target serves all cases, since none may write it.
  const fs::path target = dir_ / "target.md";
  WriteFileBytes(target, "as it was");
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = dir_ / ("c" + std::to_string(++number));
    ASSERT_EQ(Ertkit("unpack --source " + Q(kMd) + " " + Q(dir)).status, 0);
    c.change(dir);
    const Result pack = Ertkit("pack " + Q(dir) + " " + Q(target));
    EXPECT_EQ(pack.status, 3) << pack.out;
    // Only a part of the output is compared, so a message may go on after the expected text.
    EXPECT_NE(pack.out.find(c.message), std::string::npos) << pack.out;
    EXPECT_EQ(ReadFileBytes(target), "as it was");
  }
}

TEST_F(SourceTreeTest, UnpackReplacesAnEarlierTreeOnlyWithForce) {
  const fs::path file = dir_ / "r.ert";
  cfb::testing::WriteCompoundFile(file, {{"MD Programm text", ""}, {"Dialog Stream", "{}"}});
  const fs::path mine = dir_ / "mine";
  fs::create_directories(mine);
  WriteFileBytes(mine / "keep.me", "x");
  // A folder that no unpack made is refused with status 3, and the file in it stays.
  EXPECT_EQ(Ertkit("unpack --source " + Q(file) + " " + Q(mine)).status, 3);
  EXPECT_EQ(ReadFileBytes(mine / "keep.me"), "x");

  const fs::path dir = dir_ / "tree";
  ASSERT_EQ(Ertkit("unpack --source " + Q(file) + " " + Q(dir)).status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "Диалог.txt"), "{}");
  // The empty module stream comes out as an empty .bin, not as a .txt, while the dialog gets a
  // readable text.
  EXPECT_EQ(ReadFileBytes(dir / "Модуль.bin"), "");
  WriteFileBytes(dir / "Диалог.txt", "{1}");
  // Here the folder does come from an earlier unpack and holds an edit; the refusal has status 2,
  // not 3, and the edit survives.
  EXPECT_EQ(Ertkit("unpack --source " + Q(file) + " " + Q(dir)).status, 2);
  EXPECT_EQ(ReadFileBytes(dir / "Диалог.txt"), "{1}");
  // The file is rewritten without its module stream. The forced unpack then has to overwrite the
  // edited dialog and also delete the file left from the lost stream.
  cfb::testing::WriteCompoundFile(file, {{"Dialog Stream", "{2}"}});
  ASSERT_EQ(Ertkit("unpack --source --force " + Q(file) + " " + Q(dir)).status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "Диалог.txt"), "{2}");
  EXPECT_FALSE(fs::exists(dir / "Модуль.bin"));  // its element is gone
}

}  // namespace
}  // namespace ertkit
