// File names from identifiers: what no file system here or on Windows holds
// is escaped, and names one folder would hold twice are numbered.
#include "tools/ertkit/source_names.h"

#include <gtest/gtest.h>

namespace ertkit {
namespace {

TEST(SourceNames, EscapesWhatNoFileNameMayHold) {
  const std::pair<std::string, std::string> cases[] = {
      {"ВСД_входящий", "ВСД_входящий"},
      {"a/b\\c", "a%2Fb%5Cc"},
      {"q?<>|*:\"", "q%3F%3C%3E%7C%2A%3A%22"},
      {"50%~", "50%25%7E"},
      {"{a,b}@", "%7Ba%2Cb%7D%40"},  // the signs of Конфигурация.txt's @ words
      {".скрытый", "%2Eскрытый"},
      {"точка.", "точка%2E"},
      {"пробел ", "пробел%20"},
      {"tab\tin", "tab%09in"},
      {"CON", "%43ON"},
      {"nul.txt", "%6Eul.txt"},
      {"Console", "Console"},
      {"", "%"},
  };
  for (const auto& [identifier, file] : cases) EXPECT_EQ(SourceFileName(identifier), file);
}

TEST(SourceNames, NumbersNamesThatDifferInLetterCaseOnly) {
  FolderNames names;
  EXPECT_EQ(names.Take("ВСД"), "ВСД");
  EXPECT_EQ(names.Take("всд"), "всд~2");  // Cyrillic case folds too
  EXPECT_EQ(names.Take("Всд"), "Всд~3");
  EXPECT_EQ(names.Take("Модуль", ".txt"), "Модуль.txt");
  EXPECT_EQ(names.Take("Модуль", ".txt"), "Модуль~2.txt");
  TreeNames tree;
  EXPECT_EQ(tree.Child("Документы", "А"), "Документы/А");
  EXPECT_EQ(tree.Child("Справочники", "А"), "Справочники/А");  // another folder
  EXPECT_EQ(tree.Child("", "А"), "А");
}

TEST(SourceNames, TellsWhetherAFolderNamesAnIdentifier) {
  EXPECT_TRUE(NamesIdentifier("ВСД", "ВСД"));
  EXPECT_TRUE(NamesIdentifier("всд~2", "всд"));
  EXPECT_TRUE(NamesIdentifier("%43ON", "CON"));
  EXPECT_FALSE(NamesIdentifier("ВСД", "ВСД2"));
  EXPECT_FALSE(NamesIdentifier("ВСД~", "ВСД"));
  EXPECT_FALSE(NamesIdentifier("ВСД~x", "ВСД"));
}

}  // namespace
}  // namespace ertkit
