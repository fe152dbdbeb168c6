// How a text is written into ertkit's JSON: the escapes, and every byte that
// is not UTF-8 as U+FFFD.
#include <gtest/gtest.h>

#include "tools/ertkit/json.h"

namespace ertkit {
namespace {

TEST(JsonStringTest, EscapesAndReplacements) {
  const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* name;
    std::string text;
    std::string written;  // between the quotes
  };
  const Case cases[] = {
      {"plain", "Report 1.ert", "Report 1.ert"},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
      {"line ends and tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
      {"other control bytes and DEL", std::string("\0\x01\x1F\x7F", 4),
       "\\u0000\\u0001\\u001f\\u007f"},
      {"two, three and four bytes", "Ё€\U0001F600\U0010FFFF", "Ё€\U0001F600\U0010FFFF"},
      {"U+FFFD itself", kBad, kBad},
      {"lone continuation", "a\x80z", "a" + kBad + "z"},
      {"lead without its continuation", "\xD0z", kBad + "z"},
      {"cut at the end", "\xE2\x82", kBad + kBad},
      {"overlong two bytes", "\xC0\xAF", kBad + kBad},
      {"overlong three bytes", "\xE0\x80\xAF", kBad + kBad + kBad},
      {"overlong four bytes", "\xF0\x80\x80\xAF", kBad + kBad + kBad + kBad},
      {"surrogate", "\xED\xA0\x80", kBad + kBad + kBad},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},
      {"lead F5", "\xF5\x80\x80", kBad + kBad + kBad},
      {"lead FF", "\xFF\x80\x80\x80", kBad + kBad + kBad + kBad},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Json(c.text).Dump(), "\"" + c.written + "\"\n") << c.name;
  }
  // Names of members are written the same way.
  EXPECT_EQ(Json().Set("a\n\xC1", 1).Dump(), "{\n  \"a\\n" + kBad + "\": 1\n}\n");
}

}  // namespace
}  // namespace ertkit
