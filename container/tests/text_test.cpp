/*
 * Checks the text routines: conversion between Windows-1251, UTF-8 and UTF-16, taking the text out
 * of a stream, splitting it into lines, finding a line and trimming. The line and trim functions
 * work on Windows-1251 bytes, so Cyrillic samples pass through Utf8ToCp1251 first. The stream
 * tests read from a MemoryStream, whose flags produce the short and failed reads.
 */
#include "container/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/error.h"
#include "container/tests/memory_stream.h"

namespace container {
namespace {

using Lines = std::vector<std::string>;

// --- Windows-1251 ---

TEST(Cp1251Test, KnownCharacters) {
  struct Case {
    unsigned char byte;
    char16_t unicode;
  };
  // 0x98 has no character in the code page and maps to U+0098, which keeps the round trip of the
  // next test exact.
  const Case cases[] = {
      {0x41, u'A'},   {0x7F, 0x7F},   {0xC0, u'А'}, {0xDF, u'Я'}, {0xE0, u'а'},
      {0xFF, u'я'},   {0xA8, u'Ё'},   {0xB8, u'ё'}, {0xB9, u'№'}, {0x88, u'€'},
      {0x80, u'Ђ'},   {0xA5, u'Ґ'},   {0xB4, u'ґ'}, {0xAF, u'Ї'}, {0xBF, u'ї'},
      {0xA0, 0x00A0}, {0x98, 0x0098}, {0x96, u'–'}, {0xAB, u'«'}, {0x00, 0x0000},
  };
  for (const Case& c : cases) {
    // Built with a count so that byte 0x00 gives a one-character string, not an empty one.
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(Cp1251ToUtf16(byte), std::u16string(1, c.unicode)) << int(c.byte);
    EXPECT_EQ(Utf16ToCp1251(std::u16string(1, c.unicode)), byte) << int(c.byte);
  }
}

TEST(Cp1251Test, EveryByteSurvivesBothRoundTrips) {
  std::string all;
  // An int counter, since an unsigned char would wrap at 255 and never end the loop.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(Utf16ToCp1251(Cp1251ToUtf16(all)), all);
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

TEST(Cp1251Test, Utf8OfCyrillic) {
  EXPECT_EQ(Utf8ToCp1251("Задача"), "\xC7\xE0\xE4\xE0\xF7\xE0");
  EXPECT_EQ(Cp1251ToUtf8("\xC7\xE0\xE4\xE0\xF7\xE0 \xA8\xB8"), "Задача Ёё");
}

TEST(Cp1251Test, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  EXPECT_EQ(Utf16ToCp1251(u"a日b"), "a?b");
  EXPECT_EQ(Utf16ToCp1251(u"a\U0001F600b"), "a?b");  // a surrogate pair is one character
  EXPECT_EQ(Utf16ToCp1251(std::u16string{u'a', 0xD800, u'b'}), "a?b");
  // One mark per character, not per byte: the 3 and 4 bytes of UTF-8 give one each.
  EXPECT_EQ(Utf8ToCp1251("a日\U0001F600b"), "a??b");
  // Malformed UTF-8: each bad byte one '?', the rest still read.
  EXPECT_EQ(Utf8ToCp1251("a\xFF"
                         "b"),
            "a?b");
  EXPECT_EQ(Utf8ToCp1251("a\xD0"), "a?");          // cut short
  EXPECT_EQ(Utf8ToCp1251("\xC0\xAF"), "??");       // overlong '/'
  // Not valid UTF-8, so its 3 bytes count one by one.
  EXPECT_EQ(Utf8ToCp1251("\xED\xA0\x80"), "???");  // encoded surrogate
}

// --- Stream text ---

TEST(StreamTextTest, TextEndsAtTheFirstZeroByteExceptInTheCatalogue) {
  const std::string content("first\0second", 12);
  EXPECT_EQ(TextOfBytes(content), "first");
  EXPECT_EQ(CatalogueTextOfBytes(content), "first second");
  EXPECT_EQ(TextOfBytes("no zero"), "no zero");
  EXPECT_EQ(TextOfBytes(std::string("\0x", 2)), "");
  EXPECT_EQ(CatalogueTextOfBytes(std::string("\xFF\x5C\x04{\0", 5)), "\xFF\x5C\x04{ ");
}

TEST(StreamTextTest, ReadStreamTextReadsFromTheStartUpToTheZeroByte) {
  test_support::MemoryStream stream(std::string("a\r\nb\0tail", 9));
  uint64_t ignored = 0;
  // Offset 4 is the zero byte, so a read that began here would return an empty text.
  ASSERT_EQ(stream.Seek(4, cfb::STREAM_SEEK_SET, &ignored), cfb::S_OK);  // not at the start
  EXPECT_EQ(ReadStreamText(stream), "a\r\nb");
  test_support::MemoryStream empty;
  EXPECT_EQ(ReadStreamText(empty), "");
}

TEST(StreamTextTest, ReadStreamTextFailsOnAShortOrFailedRead) {
  test_support::MemoryStream short_stream("abc");
  // The stream returns 2 of the 3 bytes with S_OK, so the loss shows only in the count.
  short_stream.short_read = true;
  EXPECT_THAT([&] { ReadStreamText(short_stream); },
              ::testing::ThrowsMessage<Error>(::testing::HasSubstr("Stream read error")));
  test_support::MemoryStream failing("abc");
  failing.fail_read = true;
  EXPECT_THROW(ReadStreamText(failing), Error);
}

// --- Lines ---

TEST(SplitLinesTest, Breaks) {
  struct Case {
    std::string text;
    Lines lines;
  };
  // A break ends a line and does not open another, so a text ending in a break gets no extra empty
  // line. In "a\r\r\n" the first CR ends "a" and the CR LF ends an empty line: two lines. A zero
  // byte ends the text, even in mid-line.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two breaks
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\r\r\n", {"a", ""}},
      {"a\n\n", {"a", ""}},
      {"\r\n", {""}},
      {"\n\r", {"", ""}},
      {" a \t", {" a \t"}},  // nothing trimmed
      {std::string("a\0b\r\nc", 6), {"a"}},
      {std::string("a\r\n\0b", 5), {"a"}},
      {std::string("\0abc", 4), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitLines(c.text), c.lines) << ::testing::PrintToString(c.text);
  }
}

TEST(IndexOfLineTest, WholeLineIgnoringLetterCase) {
  const Lines lines = {
      "{\"CJ\"},",
      "{\"reportlist\",",
      "{\"ReportList\", ",
      Utf8ToCp1251("Задача"),
      Utf8ToCp1251("ёЛКА"),
      Utf8ToCp1251("Їжак Ґ Ў І Є"),
      "[x]",
      "same",
      "SAME",
  };
  struct Case {
    std::string text;
    int index;
  };
  const Case cases[] = {
      {"{\"CJ\",", -1},  // only the whole line counts
      {"{\"CJ\"},", 0},
      {"{\"ReportList\",", 1},
      {"{\"REPORTLIST\", ", 2},
      {Utf8ToCp1251("зАДАЧА"), 3},
      {Utf8ToCp1251("Задача "), -1},
      {Utf8ToCp1251("Ёлка"), 4},
      {Utf8ToCp1251("Елка"), -1},  // Ё is not Е
      {Utf8ToCp1251("їЖАК ґ ў і є"), 5},
      {"{X}", -1},  // '[' and '{' differ by 32 but are no letter pair
      {"[X]", 6},
      {"Same", 7},  // the first of two matches
      {"", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IndexOfLine(lines, c.text), c.index) << Cp1251ToUtf8(c.text);
    // LowerCase folds by the same rule: the line found has the same folding.
    if (c.index >= 0) {
      EXPECT_EQ(LowerCase(lines[c.index]), LowerCase(c.text));
    }
  }
  EXPECT_EQ(LowerCase(Utf8ToCp1251("ЁлКа [X] Ґ")), Utf8ToCp1251("ёлка [x] ґ"));
  // Empty text matches only an empty line; with no lines there is none to find.
  EXPECT_EQ(IndexOfLine({}, ""), -1);
  EXPECT_EQ(IndexOfLine({""}, ""), 0);
}

TEST(LineAtTest, OutsideTheListIsTheListIndexError) {
  const Lines lines = {"a", "b"};
  EXPECT_EQ(LineAt(lines, 1), "b");
  // Both sides of the range 0..1; 2 is the first index past the end. StrEq takes the whole
  // message, with the index in it.
  for (int index : {-1, 2, 1000}) {
    EXPECT_THAT([&] { LineAt(lines, index); },
                ::testing::ThrowsMessage<Error>(
                    ::testing::StrEq("List index out of bounds (" + std::to_string(index) + ")")));
  }
}

TEST(TrimTest, CodesUpTo32AtBothEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // The \x01 literal is split because its hex escape would take in the "a" after it. 0xA0 must be
  // compared as unsigned: as a signed char it is negative and would count as blank.
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\x01"
       "a b\x20\x1F",
       "a b"},
      {"\xA0x\xA0", "\xA0x\xA0"},  // no-break space (0xA0) is above 32
      {Utf8ToCp1251(" Задача "), Utf8ToCp1251("Задача")},
      {std::string("\0a\0", 3), "a"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Trim(c.text), c.trimmed) << ::testing::PrintToString(c.text);
}

}  // namespace
}  // namespace container
