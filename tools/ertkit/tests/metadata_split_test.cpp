// The metadata text split by objects and joined back: the very text again,
// and every edit that cannot be joined an error naming the file and line.
#include "tools/ertkit/metadata_split.h"

#include <gtest/gtest.h>

#include <map>

#include "container/error.h"

namespace ertkit {
namespace {

// Drives SplitMetadata and JoinMetadata over one sample text held in memory: the split yields an
// outline plus one description per folder, Files turns those into a map, and Join feeds the map
// back as if it were read from disk. The failure cases spoil one of these pieces before joining.
// The sample's layout matters, because the expected line numbers below count its line breaks.
const std::string kText =
    "{\n"
    "{\"MainDataContDef\",\"947\",\"10011\",\"7120\"},\n"
    "{\"TaskItem\",\n{\"1\",\"Задача\",\"\",\"\"}},\n"
    "{\"SbCnts\",\n"
    "{\"134\",\"Контрагенты\",\"\",\"\",\n"
    "{\"Params\",\n{\"135\",\"ИНН\",\"\",\"\",\"S\"}},\n"
    "{\"Form\",\n{\"143\",\"ФормаСписка\",\"\",\"\"}}},\n"
    "{\"136\",\"контрагенты\",\"a \"\"}\"\" b\",\"\"}},\n"
    "{\"Documents\"},\n"
    "{\"EnumList\",\n{\"946\",\"CON\",\"\",\"\"}},\n"
    "{\"CRC\",\"3388867070\"}}\n";

// Keyed by folder, so two descriptions given the same folder would collapse into one and show up
// in the size check.
std::map<std::string, std::string> Files(const MetadataByObjects& split) {
  std::map<std::string, std::string> files;
  for (const auto& [folder, text] : split.descriptions) files[folder] = text;
  return files;
}

// A folder absent from the map is reported with a false last field rather than by throwing, which
// leaves the error to JoinMetadata.
std::string Join(const std::string& configuration, const std::map<std::string, std::string>& files,
                 std::vector<std::string>* used = nullptr) {
  return JoinMetadata(
      configuration, "Конфигурация.txt",
      [&files](const std::string& folder) {
        const auto found = files.find(folder);
        if (found == files.end()) return ReadDescription{"", folder + "/Описание.txt", false};
        return ReadDescription{found->second, folder + "/Описание.txt", true};
      },
      used);
}

TEST(MetadataSplit, EachObjectInItsFolderAndJoiningGivesTheTextBack) {
  TreeNames names;
  const std::optional<MetadataByObjects> split = SplitMetadata(kText, names);
  ASSERT_TRUE(split);
  const auto files = Files(*split);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_TRUE(files.at("Справочники/Контрагенты").starts_with("{\"134\",\"Контрагенты\""));
  // The identifier differs from the first one only in case, so its folder gets the suffix ~2.
  EXPECT_EQ(files.at("Справочники/контрагенты~2"),
            "{\"136\",\"контрагенты\",\"a \"\"}\"\" b\",\"\"}\n");  // a brace inside quotes
  // CON is a reserved device name on Windows; its first letter is written as %43, the hex code of
  // C.
  EXPECT_TRUE(files.count("Перечисления/%43ON"));
  EXPECT_NE(split->configuration.find("{\"SbCnts\",\n@Справочники/Контрагенты,\n"
                                      "@Справочники/контрагенты~2},\n"),
            std::string::npos);
  // Object 1 stays in the outline and has no folder. Form 143 has a folder, yet its text remains
  // inside the description of 134, hence three descriptions in all.
  EXPECT_EQ(split->folder_of_id.at("1"), "");
  EXPECT_EQ(split->folder_of_id.at("134"), "Справочники/Контрагенты");
  EXPECT_EQ(split->folder_of_id.at("143"), "Справочники/Контрагенты/Формы/ФормаСписка");
  EXPECT_FALSE(split->folder_of_id.count("135"));  // attributes have no storages
  std::vector<std::string> used;
  EXPECT_EQ(Join(split->configuration, files, &used), kText);
  EXPECT_EQ(used.size(), 3u);
}

TEST(MetadataSplit, ATextThatIsNoBraceListStaysWhole) {
  TreeNames names;
  // In the last text the doubled quote is an escaped quote, so the value never ends.
  for (const char* text : {"", "{\"a\"", "{\"a\"}}", "{a}", "{\"a\",}", "{\"a\"\"}"})
    EXPECT_FALSE(SplitMetadata(text, names)) << text;
}

TEST(MetadataSplit, EditsThatCannotBeJoinedNameTheFileAndLine) {
  TreeNames names;
  const MetadataByObjects split = *SplitMetadata(kText, names);
  const std::string object = "Справочники/Контрагенты";
  struct Case {
    const char* what;
    std::string configuration;
    std::string description;  // of `object`; empty: no file
    std::string message;
  };
  const std::string description = Files(split).at(object);
  std::string unclosed = description;
  unclosed.insert(unclosed.find("{\"Form\""), "{\"Broken\",\n");
  std::string renamed = description;
  renamed.replace(renamed.find("Контрагенты"), std::string("Контрагенты").size(), "Партнеры");
  std::string twice = split.configuration;
  const std::string second = "@Справочники/контрагенты~2";
  twice.replace(twice.find(second), second.size(), "@" + object);
  std::string broken_outline = split.configuration;
  broken_outline.replace(broken_outline.find("{\"Documents\"},"), 14, "{\"Documents\"");
  const Case cases[] = {
      {"a list left open", split.configuration, unclosed,
       object + "/Описание.txt: line 6: the brace list is not closed"},
      {"a quote left open", split.configuration, "{\"134\",\"Контрагенты}\n",
       object + "/Описание.txt: line 1: a quoted value is not closed"},
      {"the identifier renamed here only", split.configuration, renamed,
       object + "/Описание.txt: line 1: the identifier \"Партнеры\" is not the folder's name"},
      {"no id first", split.configuration, "{\"Контрагенты\",\"134\"}\n",
       "line 1: the description does not start with the object's id and identifier"},
      {"the description removed", split.configuration, "",
       "Конфигурация.txt: line 6: @" + object + ": there is no " + object + "/Описание.txt"},
      {"an object named twice", twice, description,
       "Конфигурация.txt: line 7: @" + object + " stands here a second time"},
      {"the outline broken", broken_outline, description,
       "Конфигурация.txt: line 9: a comma is missing before '{'"},
  };
  for (const Case& c : cases) {
    auto files = Files(split);
    if (c.description.empty()) {
      files.erase(object);
    } else {
      files[object] = c.description;
    }
    try {
      Join(c.configuration, files);
      // Reached only if joining did not throw; the failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << c.what << ": joined";
    } catch (const container::Error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << c.what << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace ertkit
