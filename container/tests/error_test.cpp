// The texts of an error: plain Russian words for the user, the technical
// account in the details, both naming the file and the element.
#include "container/error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "container/failure_reason.h"

namespace container {
namespace {

Error Raised(cfb::HRESULT hr, const std::string& file, const std::string& element,
             const std::string& action) {
  try {
    Check(hr, file, element, action);
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "no error raised";
  return Error("");
}

TEST(ErrorTest, FailedCallsInPlainWordsWithTheStatusInTheDetails) {
  const struct {
    cfb::HRESULT hr;
    const char* element;
    const char* action;
    const char* message;
    const char* details;
  } cases[] = {
      {cfb::STG_E_INVALIDHEADER, "", "open metadata file",
       "Не удалось открыть файл метаданных /b/1Cv7.MD: не является составным файлом.",
       "/b/1Cv7.MD: открыть файл метаданных: не является составным файлом "
       "(STG_E_INVALIDHEADER 0x800300FB)."},
      // A missing element inside a file keeps its words.
      {cfb::STG_E_FILENOTFOUND, "Report/Report_Number12", "open storage",
       "Не удалось открыть хранилище «Report/Report_Number12» в файле /b/1Cv7.MD: элемент не "
       "найден.",
       "/b/1Cv7.MD: Report/Report_Number12: открыть хранилище: элемент не найден "
       "(STG_E_FILENOTFOUND 0x80030002)."},
      // The detail's kind gives the true cause; the detail itself is not repeated.
      {cfb::HRESULT(cfb::STG_E_ACCESSDENIED, "no write permission in the folder"), "", "write file",
       "Не удалось записать файл /b/1Cv7.MD: нет прав на создание файлов в папке /b.",
       "/b/1Cv7.MD: записать файл: нет прав на создание файлов в папке /b "
       "(STG_E_ACCESSDENIED 0x80030005)."},
      // A detail without words in the table follows the status.
      {cfb::HRESULT(cfb::STG_E_DOCFILECORRUPT, "the DIFAT chain loops at sector 7"), "",
       "open compound file",
       "Не удалось открыть составной документ /b/1Cv7.MD: составной файл повреждён.",
       "(STG_E_DOCFILECORRUPT 0x80030109: the DIFAT chain loops at sector 7)."},
      // An action this table does not know keeps its own words.
      {cfb::STG_E_MEDIUMFULL, "x", "frobnicate",
       "Не удалось frobnicate «x» в файле /b/1Cv7.MD: нет места на диске.",
       "/b/1Cv7.MD: x: frobnicate: нет места на диске (STG_E_MEDIUMFULL 0x80030070)."},
      // A status without a name still gives its value.
      {static_cast<cfb::HRESULT>(0x80041234), "", "commit",
       "Не удалось сохранить /b/1Cv7.MD: ошибка 0x80041234.", "(0x80041234)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    const Error error = Raised(c.hr, "/b/1Cv7.MD", c.element, c.action);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_NE(error.details().find(c.details), std::string::npos) << error.details();
    EXPECT_NE(error.details().find(cfb::StatusName(c.hr)), std::string::npos) << error.details();
    EXPECT_EQ(std::string(error.what()), error.message() + " Подробности: " + error.details());
  }
  EXPECT_NO_THROW(Check(cfb::S_OK, "/b/1Cv7.MD", "", "open"));
}

TEST(ErrorTest, MadeErrorsPutTheSystemsTextInTheDetails) {
  const Error short_read = MakeError("/r/a.ert", "Dialog Stream", "Stream read error");
  EXPECT_EQ(
      short_read.message(),
      "Ошибка — «Dialog Stream» в файле /r/a.ert: поток прочитан не полностью: файл повреждён "
      "или обрезан.");
  EXPECT_EQ(short_read.details(),
            "/r/a.ert: Dialog Stream: поток прочитан не полностью: файл повреждён или обрезан "
            "(Stream read error)");
  // A failure not known here is shown as it is.
  EXPECT_EQ(MakeError("", "", "something new").message(), "Ошибка: something new.");
}

// Every row of the reason table, through a status made as the library makes
// it: the row's words, with the file's folder in place, and its cause; a
// bare row takes any detail. No row is hidden by an earlier one.
TEST(ErrorTest, EveryRowOfTheReasonTableIsReached) {
  const std::filesystem::path file = "/base/OutExtForms/a.ert";
  std::set<std::string> seen;
  for (const ReasonRow& row : ReasonRows()) {
    const std::string detail =
        row.detail_kind.empty() ? "anything else" : std::string(row.detail_kind) + ": more";
    SCOPED_TRACE(cfb::StatusName(row.status) + " / " + detail);
    const FailureReason reason = ReasonOf(cfb::HRESULT(row.status, detail), file);
    std::string words(row.words);
    std::string bare = words;  // the words without the folder
    if (const size_t at = words.find("{folder}"); at != std::string::npos) {
      words.replace(at, 8, "/base/OutExtForms");
      bare.erase(at, 8);
    }
    EXPECT_EQ(reason.words, words);
    EXPECT_EQ(reason.cause, row.cause);
    EXPECT_EQ(reason.detail_said, !row.detail_kind.empty());
    EXPECT_TRUE(seen.insert(cfb::StatusName(row.status) + std::string(row.detail_kind)).second)
        << "a row twice";
    // Russian words only, as the user reads them.
    EXPECT_EQ(bare.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  }
  // No row: the status's own words; only the detail that tells where a file
  // is damaged stays in the tail.
  const cfb::HRESULT other(cfb::STG_E_WRITEFAULT, "Input/output error");
  const FailureReason reason = ReasonOf(other, file);
  EXPECT_EQ(reason.cause, Cause::kOther);
  EXPECT_EQ(reason.words, cfb::StatusMessage(other));
  EXPECT_EQ(StatusTail(other, reason), "STG_E_WRITEFAULT 0x8003001D");
  const cfb::HRESULT damaged(cfb::STG_E_DOCFILECORRUPT, "directory entries loop at entry 3");
  EXPECT_EQ(StatusTail(damaged, ReasonOf(damaged, file)),
            "STG_E_DOCFILECORRUPT 0x80030109: directory entries loop at entry 3");
}

}  // namespace
}  // namespace container
