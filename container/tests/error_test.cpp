// The texts of an error: plain Russian words for the user, the technical
// account in the details, both naming the file and the element.
#include "container/error.h"

#include <gtest/gtest.h>

#include <string>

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
       "Не удалось открыть файл метаданных /b/1Cv7.MD: это не составной документ.",
       "Cannot open metadata file in /b/1Cv7.MD: the file is not a compound file (bad header)"},
      {cfb::STG_E_FILENOTFOUND, "Report/Report_Number12", "open storage",
       "Не удалось открыть хранилище «Report/Report_Number12» в файле /b/1Cv7.MD: элемент не "
       "найден.",
       "Cannot open storage \"Report/Report_Number12\" in /b/1Cv7.MD: the element was not found"},
      // An action this table does not know keeps its own words.
      {cfb::STG_E_MEDIUMFULL, "x", "frobnicate",
       "Не удалось frobnicate «x» в файле /b/1Cv7.MD: "
       "диск заполнен.",
       "Cannot frobnicate \"x\" in /b/1Cv7.MD: the disk is full"},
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
  EXPECT_EQ(short_read.details(), "/r/a.ert: Dialog Stream: Stream read error");
  // A failure not known here is shown as it is.
  EXPECT_EQ(MakeError("", "", "something new").message(), "Ошибка: something new.");
}

}  // namespace
}  // namespace container
