// The texts the catalogue makes and the export reads back: CatalogueEntry,
// the id and name taken from it, the caption, and which names may become
// file names.
#include <gtest/gtest.h>

#include "container/text.h"
#include "exporter/core/catalogue.h"
#include "exporter/core/catalogue_entry.h"
#include "exporter/core/entry_fields.h"
#include "exporter/core/safe_name.h"

namespace karvel {
namespace {

// The literals here are UTF-8 while the functions under test take and return CP1251, so inputs
// pass through Cp and results come back through Utf8 to be compared.
std::string Cp(const std::string& utf8) { return container::Utf8ToCp1251(utf8); }
std::string Utf8(const std::string& cp1251) { return container::Cp1251ToUtf8(cp1251); }

TEST(EntryTextTest, CatalogueEntryOfALine) {
  // Quotes, outer braces and the trailing comma go, but the commas between fields stay: the two
  // empty fields leave "12,Sales,," before the suffix.
  EXPECT_EQ(Utf8(CatalogueEntryOf(Cp(R"({"12","Sales","",""},)"), ReportSuffix())),
            "12,Sales,,   [отчет]");
  EXPECT_EQ(Utf8(CatalogueEntryOf(Cp(" \t{\"7\",\"Загрузка\"}},\r"), ProcessingSuffix())),
            "7,Загрузка   [обработка]");
  // "}," goes before "}": "}}," loses both braces and the comma.
  EXPECT_EQ(Utf8(CatalogueEntryOf(Cp(R"({"1",{"2"}},"3"})"), ReportSuffix())), "1,23   [отчет]");
}

TEST(EntryTextTest, FieldsOfAnEntry) {
  struct Case {
    std::string entry;
    bool is_report;
    std::string id, name;
  };
  // Fields are cut at commas and trimmed of spaces and tabs. The report mark counts anywhere in
  // the entry, so the fourth case is a report despite its processing suffix. With only two fields,
  // as in the third, the suffix stays part of the name.
  const std::vector<Case> cases = {
      {"12,Продажи,,   [отчет]", true, "12", "Продажи"},
      {" \t12 ,\t Продажи \t,,   [отчет]", true, "12", "Продажи"},
      {"7,Загрузка   [обработка]", false, "7", "Загрузка   [обработка]"},
      {"7,[отчет] в имени,,   [обработка]", true, "7", "[отчет] в имени"},
      {"3   [отчет]", true, "3   [отчет]", "3   [отчет]"},  // one field: NthLine clamps
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.entry);
    const EntryFields fields = EntryFieldsOf(Cp(test.entry));
    EXPECT_EQ(fields.is_report, test.is_report);
    EXPECT_EQ(Utf8(fields.id), test.id);
    EXPECT_EQ(Utf8(fields.name), test.name);
  }
  // The kind picks the prefix and the id is appended as text: 12 with the report mark gives
  // Report_Number12.
  EXPECT_EQ(SubStorageName(EntryFieldsOf(Cp("12,A,,   [отчет]"))), "Report_Number12");
  EXPECT_EQ(SubStorageName(EntryFieldsOf(Cp("736,A,,   [обработка]"))), "CalcVar_Number736");
}

TEST(EntryTextTest, Caption) {
  EXPECT_EQ(CatalogueCaption(Cp("Задача"), 0, 2),
            " Karvel:  Задача          Отчетов: 0   Обработок: 2");
}

TEST(EntryTextTest, SafeFileNames) {
  // Only "." and ".." are special as whole names, so "..." passes.
  for (const char* name : {"Продажи", "a.b", "...", "name with spaces", "x~!@#$%^&()"}) {
    EXPECT_TRUE(IsSafeFileName(Cp(name))) << name;
  }
  // Refused are the empty name, both slashes, the drive colon and control characters, 0x7F
  // included.
  for (const char* name : {"", ".", "..", "a/b", "/abs", "a\\b", "C:x", "a\tb", "a\x7F", "\n"}) {
    EXPECT_FALSE(IsSafeFileName(Cp(name))) << name;
  }
}

}  // namespace
}  // namespace karvel
