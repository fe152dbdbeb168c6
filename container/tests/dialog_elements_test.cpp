/*
 * Follows a dialog from raw stream bytes to single values: DialogBody drops the length prefix and
 * ends the text at a zero byte, DialogElements cuts that text into elements, and ElementValue
 * picks one value out of an element. Line breaks outside quotes separate elements, while braces
 * play no part in the cut. Damaged input must still give a result, and deep nesting must not use
 * up the stack.
 */
#include "container/dialog_elements.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace container {
namespace {

using Elements = std::vector<std::string>;

// Drains the iterator and copies each view into a string, so the result stays valid after the next
// call and after body is gone.
Elements ElementsOf(std::string_view body) {
  Elements out;
  DialogElements elements(body);
  std::string_view element;
  while (elements.Next(&element)) out.emplace_back(element);
  return out;
}

// A first byte 0xFF announces a length of two bytes, low byte first, or of four bytes after FF FF;
// that length need not match the text, as D4 0A (2772) before five bytes shows. Without 0xFF the
// first byte may be a length or already text: "{" is 123, so it is dropped before 123 bytes but
// kept before the four of `"a"}`.
TEST(DialogBodyTest, LengthPrefixIsNotPartOfTheText) {
  struct Case {
    const char* name;
    std::string content;
    std::string body;
  };
  // Contents with a zero byte carry an explicit length, since a bare literal would end at that
  // zero.
  const Case cases[] = {
      {"16-bit length", std::string("\xFF\x04\x00{\"\"}", 7), "{\"\"}"},
      // 2772 bytes: the low byte is a line feed.
      {"length byte that is a line break", std::string("\xFF\xD4\x0A{\"a\"}", 8), "{\"a\"}"},
      // 2560 bytes: a zero byte inside the prefix ends nothing.
      {"length byte that is zero", std::string("\xFF\x00\x0A{\"a\"}", 8), "{\"a\"}"},
      {"length byte that is a quote or brace", "\xFF\x7B\x22{\"a\"}", "{\"a\"}"},
      {"32-bit length", std::string("\xFF\xFF\xFF\x05\x00\x00\x00{\"a\"}", 12), "{\"a\"}"},
      {"one-byte length", "\x05{\"a\"}", "{\"a\"}"},
      {"one-byte length that is a brace", "{" + std::string(123, 'x'), std::string(123, 'x')},
      {"no prefix", "{\"a\"}", "{\"a\"}"},
      {"zero byte behind the prefix ends the text", std::string("\xFF\x05\x00{}\0{}", 8), "{}"},
      {"one-byte length before a zero byte", std::string("\x02{}\0xyz", 7), "{}"},
      {"prefix alone", "\xFF\x01", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DialogBody(c.content), c.body) << c.name;
}

// A break ends an element only outside quotes. A doubled quote closes and reopens the value at
// once, so the breaks behind it still count as inside. An element keeps its trailing comma but not
// its line break.
TEST(DialogElementsTest, OneElementPerBraceList) {
  struct Case {
    const char* name;
    std::string text;
    Elements elements;
  };
  const Case cases[] = {
      {"one line each, any line break",
       "{\"Controls\",\r\n{\"a\",\"b\"},\n{\"c\"},\r{\"d\"}}",
       {"{\"Controls\",", "{\"a\",\"b\"},", "{\"c\"},", "{\"d\"}}"}},
      {"empty lines yield nothing", "\r\n\r\n{\"a\"}\n\r\n", {"{\"a\"}"}},
      {"line breaks inside a quoted value",
       "{\"\",\"BUTTON\",\"one\r\ntwo\nthree\",\"x\"},\r\n{\"next\"}",
       {"{\"\",\"BUTTON\",\"one\r\ntwo\nthree\",\"x\"},", "{\"next\"}"}},
      {"doubled quotes stay inside the value",
       "{\"say \"\"hi\"\",\r\nthere\",\"1\"},\r\n{\"\"\"\"},\r\n{\"\"}",
       {"{\"say \"\"hi\"\",\r\nthere\",\"1\"},", "{\"\"\"\"},", "{\"\"}"}},
      {"braces inside a quoted value count for nothing",
       "{\"{\",\"{{\"},\r\n{\"}\"}",
       {"{\"{\",\"{{\"},", "{\"}\"}"}},
      // A list whose nested lists stand on lines of their own (the frame, a
      // table with its columns) is no element: each of its lines is one.
      {"nested lists on their own lines",
       "{\"Browser\",\"25\",\r\n{\"Fixed\",\r\n{\"1\",\"BMASKED\"},\r\n{\"2\",\"A\"}}},",
       {"{\"Browser\",\"25\",", "{\"Fixed\",", "{\"1\",\"BMASKED\"},", "{\"2\",\"A\"}}},"}},
      {"a section line stands alone",
       "{\"Dialogs\",\r\n{\"Frame\",\r\n{\"a\"}",
       {"{\"Dialogs\",", "{\"Frame\",", "{\"a\"}"}},
      {"text outside braces is an element of its own line",
       "x\"BMASKED\"y\r\nz",
       {"x\"BMASKED\"y", "z"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ElementsOf(c.text), c.elements) << c.name;
}

TEST(DialogElementsTest, DamagedTextEndsInOneLongElement) {
  // The unclosed quote before b turns the pairing round for everything behind it: the quote before
  // c closes, the one after c opens again, so both later breaks fall inside quotes and the rest
  // stays one element.
  const std::string unclosed_quote = "{\"a\"},\r\n{\"b\r\n{\"c\"},\r\n{\"d\"}";
  EXPECT_EQ(ElementsOf(unclosed_quote), (Elements{"{\"a\"},", "{\"b\r\n{\"c\"},\r\n{\"d\"}"}));
  // Unbalanced braces change nothing: each line is its own element.
  EXPECT_EQ(ElementsOf("}}}\r\n}\r\n{{\"a\",\r\n\"c\""),
            (Elements{"}}}", "}", "{{\"a\",", "\"c\""}));
  // Only an unclosed quote holds the rest of the text; its last line breaks
  // stay out.
  EXPECT_EQ(ElementsOf("{\"a\r\n\r\n"), (Elements{"{\"a"}));
}

// A scan that called itself for each brace would need a million nested calls here and overflow the
// stack.
TEST(DialogElementsTest, DeepNestingNeedsNoStack) {
  const size_t depth = 1'000'000;
  const std::string element = std::string(depth, '{') + "\"a\"" + std::string(depth, '}');
  const Elements elements = ElementsOf(element + "\r\n{\"b\"}");
  ASSERT_EQ(elements.size(), 2u);
  // Compared inside EXPECT_TRUE so that a failure does not print strings of two million
  // characters.
  EXPECT_TRUE(elements[0] == element);
  EXPECT_EQ(elements[1], "{\"b\"}");
  // The outer list's one value is everything inside its braces.
  EXPECT_TRUE(ElementValue(element, 1) == element.substr(1, element.size() - 2));
}

// Values count from 1. A quoted value loses its outer quotes and has doubled ones made single; a
// nested list comes back whole, its inner commas not counted. An empty result does not tell an
// empty value (5) from an index outside the list (7, 0, -1).
TEST(ElementValueTest, ValuesOfTheOuterList) {
  const std::string control =
      "{\"Caption, with \"\"quotes\"\"\",\"BMASKED\",\"1\",{\"0\",\"1\"},\"\",\"x\r\ny\"},";
  struct Case {
    int index;
    std::string value;
  };
  const Case cases[] = {
      {1, "Caption, with \"quotes\""},
      {2, "BMASKED"},
      {3, "1"},
      {4, "{\"0\",\"1\"}"},
      {5, ""},
      {6, "x\r\ny"},
      {7, ""},
      {0, ""},
      {-1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ElementValue(control, c.index), c.value) << c.index;
  EXPECT_EQ(ElementValue("no list", 1), "");
  // A value whose quote never closes comes back as it stands, opening quote included.
  EXPECT_EQ(ElementValue("{\"unclosed", 1), "\"unclosed");
}

}  // namespace
}  // namespace container
