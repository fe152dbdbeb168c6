/*
 * Runs the text helpers over tables of input and expected output: replacing substrings, picking a
 * line by number and picking the n-th piece of a separated line. NthLine works on UTF-16 and Field
 * on Windows-1251 bytes, so Russian text is converted to UTF-8 before it is compared or printed.
 * Both clamp a number outside the range, and both raise the same list index error when the text
 * has no lines.
 */
#include "container/MyFunct.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "container/error.h"
#include "container/text.h"

namespace container {
namespace {

// A match is consumed whole and the scan goes on behind it: in "aaa" the pattern "aa" matches at
// 0, the scan resumes at 2 and the single "a" left over stays, giving "ba".
TEST(ReplaceAllTest, LeftToRightWithoutOverlapOrRescan) {
  struct Case {
    std::string text, pattern, replacement, result;
  };
  const Case cases[] = {
      {"aaa", "aa", "b", "ba"},
      {"aaaa", "aa", "b", "bb"},
      {"abc", "x", "y", "abc"},
      {"", "a", "b", ""},
      {"abab", "ab", "", ""},       // empty replacement deletes
      {"aXa", "a", "aa", "aaXaa"},  // replaced text is not scanned again
      {"ab", "ab", "abab", "abab"},
      {"aa", "a", "", ""},
      {"AbAB", "ab", "x", "AbAB"},  // letter case matters
      {"abc", "", "x", "abc"},      // an empty pattern occurs nowhere
      {"a\",\"b\",\"c", "\",", "\r\n", "a\r\n\"b\r\n\"c"},
      {std::string("a\0b", 3), std::string("\0", 1), "-", "a-b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.result)
        << c.text << " / " << c.pattern << " / " << c.replacement;
  }
}

TEST(NthLineTest, ClampsTheLineNumber) {
  struct Case {
    std::u16string text;
    int32_t n;
    std::u16string line;
  };
  const std::u16string three = u"один\r\nдва\r\nтри\r\n";
  const Case cases[] = {
      {three, 1, u"один"},
      {three, 2, u"два"},
      {three, 3, u"три"},
      {three, 0, u"один"},
      {three, -5, u"один"},
      {three, 7, u"три"},
      {three, INT32_MIN, u"один"},
      {three, INT32_MAX, u"три"},
      {u"a\n\rb", 2, u""},
      {u"a\n\rb", 3, u"b"},
      {u"only", 41, u"only"},
      {u"\r\n", 1, u""},
      {u"a\u0098\u00A0b", 1, u"a\u0098\u00A0b"},  // every code page byte comes back
      {u"a日b", 1, u"a?b"},                       // no Windows-1251 form
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NthLine(c.text, c.n), c.line) << Cp1251ToUtf8(Utf16ToCp1251(c.text)) << " " << c.n;
  }
}

// A zero character ends the text, so u"\0abc" has no lines, just like the empty string. The index
// in the message is -1 whatever n was asked for.
TEST(NthLineTest, TextWithoutLinesIsTheListIndexErrorForMinusOne) {
  // The length 4 is needed: built from the bare literal, the string would stop at its leading zero
  // and repeat the empty case.
  for (const std::u16string& text : {std::u16string(), std::u16string(u"\0abc", 4)}) {
    for (int32_t n : {-3, 0, 1, 41}) {
      EXPECT_THAT([&] { NthLine(text, n); }, ::testing::ThrowsMessage<Error>(
                                                 ::testing::StrEq("List index out of bounds (-1)")))
          << n;
    }
  }
}

// A field as the callers take it: without its quotes.
std::string UnquotedField(const std::string& line, const std::string& separator, int n) {
  // The quotes go only after the cut, because the separator may itself hold a quote, as `",` does;
  // removed earlier, it would no longer be found.
  return ReplaceAll(Field(line, separator, n), "\"", "");
}

TEST(FieldAccessTest, PicksQuotedAndUnquotedFields) {
  // Cutting at `",` eats each closing quote but leaves the opening one: piece 1 is `{"1`, which
  // becomes `{1` without quotes.
  const std::string task_line = Utf8ToCp1251(R"({"1","Задача","","","","1","0","0","1","0"}},)");
  EXPECT_EQ(Cp1251ToUtf8(UnquotedField(task_line, "\",", 2)), "Задача");
  EXPECT_EQ(UnquotedField(task_line, "\",", 1), "{1");
  EXPECT_EQ(UnquotedField("12,SalesReport,,   [x]", ",", 2), "SalesReport");
  EXPECT_EQ(UnquotedField("12,SalesReport,,   [x]", ",", 1), "12");
  // A line break inside the line cuts a field too, and a line with no
  // fields at all is NthLine's error.
  EXPECT_EQ(Field("a\nb,c", ",", 2), "b");
  EXPECT_EQ(Field("a,b", ",", 7), "b");
  EXPECT_THAT([] { Field("", ",", 1); },
              ::testing::ThrowsMessage<Error>(::testing::StrEq("List index out of bounds (-1)")));
  // Every byte but the line breaks and the zero comes back as it was.
  std::string bytes;
  // The counter is an int because a one-byte type could never reach 256 and the loop would not
  // end.
  for (int c = 1; c < 256; ++c) {
    if (c != '\r' && c != '\n') bytes += static_cast<char>(c);
  }
  // The separator is two bars because bytes holds a single one, which must not cut the field.
  EXPECT_EQ(Field(bytes + "||x", "||", 1), bytes);
  EXPECT_EQ(Field("x||" + bytes, "||", 2), bytes);
}

// The replacement contains the pattern itself, so this use relies on replaced text not being
// scanned again.
TEST(FieldAccessTest, ContainerContentsGetsTheMetadataEntryBeforeEveryDialogEntry) {
  const std::string dialog = R"({"DialogEditor","Dialog Stream","Dialog Form",""})";
  const std::string meta =
      R"({"MetaDataHolderContainer","Main MetaData Stream","Main MetaData Stream",""})";
  const std::string text = "{\"Container.Contents\"," + dialog + "," + dialog + "}";
  EXPECT_EQ(ReplaceAll(text, dialog, meta + "," + dialog),
            "{\"Container.Contents\"," + meta + "," + dialog + "," + meta + "," + dialog + "}");
  // The entry here has two values instead of four, so the full pattern does not occur and the text
  // stays as it was.
  const std::string without = R"({"Container.Contents",{"DialogEditor","Dialog Stream"}})";
  EXPECT_EQ(ReplaceAll(without, dialog, meta + "," + dialog), without);
}

}  // namespace
}  // namespace container
