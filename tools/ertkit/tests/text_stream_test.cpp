// Readable forms of text streams: which bytes are text, what the form keeps,
// and edited texts written back in Windows-1251.
#include "tools/ertkit/text_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "container/error.h"
#include "tools/ertkit/deflate.h"

namespace ertkit {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out += static_cast<char>(value);
  return out;
}

// The bytes serve twice: as the input of decoding and as the expected result of encoding. The
// braces of a form read: compressed, size of the length prefix, closing zero byte, CR LF line
// ends. The label becomes part of the test's name, so it must be unique and hold only what gtest
// allows there.
struct TextCase {
  const char* label;
  std::u16string name;
  std::string bytes;
  TextForm form;
  std::string utf8;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }

class DecodeTest : public ::testing::TestWithParam<TextCase> {};

// Each form decodes to its text, and the text in that form encodes back to
// the same bytes.
TEST_P(DecodeTest, DecodesAndEncodesBack) {
  const TextCase& c = GetParam();
  const std::optional<TextView> view = DecodeTextStream(c.name, c.bytes);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->form, c.form);
  EXPECT_EQ(view->utf8, c.utf8);
  EXPECT_EQ(EncodeTextStream(view->form, view->utf8, "f"), c.bytes);
}

// A prefix counts the bytes after it without the closing zero: in Prefix3Zero the brace and its CR
// LF make 3, four letters 7, the last CR LF 9. Prefix7 holds the length 1 in its last four bytes,
// low byte first, and keeps its size although one byte would do. In LoneCrKeptInCrlfText only the
// CR LF pair turns into LF, so the single CR has to survive both ways.
INSTANTIATE_TEST_SUITE_P(
    Forms, DecodeTest,
    ::testing::Values(
        TextCase{"Prefix3",
                 u"Dialog Stream",
                 Bytes({0xFF, 6, 0}) + "{\r\nab}",
                 {false, 3, false, true},
                 "{\nab}"},
        TextCase{"Prefix3Zero",
                 u"Main MetaData Stream",
                 Bytes({0xFF, 9, 0}) + "{\r\n\xC7\xE0\xE4\xE0\r\n" + Bytes({0}),
                 {false, 3, true, true},
                 "{\nЗада\n"},
        TextCase{"Prefix7",
                 u"Main MetaData Stream",
                 Bytes({0xFF, 0xFF, 0xFF, 1, 0, 0, 0}) + "x",
                 {false, 7, false, true},
                 "x"},
        TextCase{
            "Prefix1OnDialog", u"Dialog Stream", Bytes({2}) + "{}", {false, 1, false, true}, "{}"},
        TextCase{
            "LfText", u"Container.Profile", "{\n{\"a\"}}", {false, 0, false, false}, "{\n{\"a\"}}"},
        TextCase{"LoneCrKeptInCrlfText",
                 u"Dialog Stream",
                 Bytes({0xFF, 5, 0}) + "a\rb\r\n",
                 {false, 3, false, true},
                 "a\rb\n"},
        TextCase{"Module",
                 u"MD Programm text",
                 Deflate("\xCF\xF0\xE8\r\n"),
                 {true, 0, false, true},
                 "При\n"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

TEST(DecodeTextStream, LeavesBinaryStreamsAlone) {
  EXPECT_FALSE(DecodeTextStream(u"Inplace description", Bytes({3, 0})));
  // The length 9 is spelled out because the literal holds zeros; without it the string would end
  // after MOXCEL and be plain letters.
  EXPECT_FALSE(DecodeTextStream(u"Page.1", std::string("MOXCEL\0\0x", 9)));
  // Under a module's name, readable bytes that do not inflate are refused rather than shown as
  // they are.
  EXPECT_FALSE(DecodeTextStream(u"MD Programm text", "not deflate at all"));
  // An empty module stream reads as an empty text that is compressed once edited.
  const std::optional<TextView> empty_module = DecodeTextStream(u"MD Programm text", "");
  ASSERT_TRUE(empty_module);
  EXPECT_TRUE(empty_module->form.deflated);
  EXPECT_EQ(Inflate(EncodeTextStream(empty_module->form, "Возврат;", "f"), 100),
            "\xC2\xEE\xE7\xE2\xF0\xE0\xF2;");
  // A one-byte length that happens to fit is a prefix only where 1C writes one.
  const std::optional<TextView> view = DecodeTextStream(u"Container.Contents", Bytes({3}) + "abc");
  EXPECT_FALSE(view);  // 0x03 is a control character, not a prefix here
}

TEST(EncodeTextStream, LengthPrefixFollowsTheEditedText) {
  const TextForm one{false, 1, false, true};
  // The form asks for a one-byte prefix, but 300 is 0x012C, so the encoder moves to the three-byte
  // one: 0xFF, then 2C 01, low byte first.
  const std::string grown = EncodeTextStream(one, std::string(300, 'x'), "f");
  EXPECT_EQ(grown.substr(0, 3), Bytes({0xFF, 0x2C, 0x01}));  // 300 no longer fits one byte
  EXPECT_EQ(grown.size(), 303u);
  const TextForm zero{false, 3, true, true};
  // The length is taken after LF becomes CR LF and leaves out the closing zero, so three
  // characters give 4.
  EXPECT_EQ(EncodeTextStream(zero, "a\nb", "f"), Bytes({0xFF, 4, 0}) + "a\r\nb" + Bytes({0}));
}

TEST(EncodeTextStream, NamesFileAndLineOfWhatHasNoWindows1251Form) {
  const TextForm form{false, 0, false, true};
  struct Case {
    std::string utf8;
    std::string message;
  } cases[] = {
      {"Привет\nмир Ω\n", "d.txt: line 2: the character \"Ω\" (U+03A9) has no Windows-1251 form"},
      {"a\nb\nc\xFF\n", "d.txt: line 3: the bytes are not UTF-8 text"},
      {std::string("ok\n\0", 4), "d.txt: line 2: a zero character cannot stand in a text stream"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT([&] { EncodeTextStream(form, c.utf8, "d.txt"); },
                ::testing::ThrowsMessage<container::Error>(::testing::StrEq(c.message)));
  }
}

TEST(TextForm, WordsRoundTrip) {
  for (const TextForm& form : {TextForm{true, 0, false, true}, TextForm{false, 7, true, false}}) {
    EXPECT_EQ(FormFromString(FormToString(form)), form);
  }
  EXPECT_FALSE(FormFromString("prefix=2 crlf"));
  EXPECT_FALSE(FormFromString("prefix=3"));
}

}  // namespace
}  // namespace ertkit
