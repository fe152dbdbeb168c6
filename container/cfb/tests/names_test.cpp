// The platform's name order: shorter first, then code units after simple
// upper-casing (Latin, Latin-1, Greek, Cyrillic; surrogates untouched).
#include "container/cfb/names.h"

#include <gtest/gtest.h>

#include "container/cfb/cfb.h"

namespace cfb {
namespace {

struct Order {
  std::u16string a, b;
  int expected;  // sign of CompareNames(a, b)
};

TEST(Names, CompareNames) {
  const Order cases[] = {
      {u"Zz", u"aaa", -1},  // length decides first
      {u"container.contents", u"Container.Contents", 0},
      {u"b", u"_", -1},               // 'B' (0x42) < '_' (0x5F): compared upper-cased
      {u"картинка", u"КАРТИНКА", 0},  // Cyrillic folds
      {u"ёж", u"ЁЖ", 0},
      {u"я", u"а", 1},
      {u"éa", u"Éa", 0},                      // Latin-1
      {u"σ", u"Σ", 0},                        // Greek
      {u"\xD801\xDC28", u"\xD801\xDC00", 1},  // surrogates are not folded
      {u"ß", u"SS", -1},                      // no multi-unit folding
  };
  for (const Order& c : cases) {
    const int got = CompareNames(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.expected) << NameToUtf8(c.a) << " vs " << NameToUtf8(c.b);
    const int back = CompareNames(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.expected);
  }
}

TEST(Names, ValidNewNames) {
  for (const char16_t* bad :
       {u"", u"a/b", u"a\\b", u"a:b", u"a!b", u"0123456789012345678901234567890X"}) {
    EXPECT_FALSE(IsValidNewName(bad)) << NameToUtf8(bad);
  }
  for (const char16_t* good :
       {u"Dialog Stream", u"__Picture.1f000001", u"Картинка", u"..", u"a%b"}) {
    EXPECT_TRUE(IsValidNewName(good)) << NameToUtf8(good);
  }
}

// Names come from the command line as UTF-8 and go back to it for messages:
// every form that is not the shortest one of a code point is U+FFFD per byte.
TEST(Names, Utf8Conversion) {
  struct Case {
    std::string utf8;
    std::u16string name;
  };
  const Case decoded[] = {
      {"Ab", u"Ab"},
      {"\xD0\x9A\xD1\x8F", u"Кя"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},              // outside the BMP: a surrogate pair
      {"\xC0\xAF", u"\xFFFD\xFFFD"},                      // overlong '/'
      {"\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD"},            // overlong '/'
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // beyond U+10FFFF
      {"\xD0", u"\xFFFD"},                                // cut short
      {"\xD0"
       "A",
       u"\xFFFD"
       u"A"},  // bad continuation
      {"\xFF", u"\xFFFD"},
  };
  for (const Case& c : decoded) EXPECT_EQ(Utf8ToName(c.utf8), c.name) << c.utf8;
  EXPECT_EQ(NameToUtf8(u"Кя\xD83D\xDE00"), "\xD0\x9A\xD1\x8F\xF0\x9F\x98\x80");
  EXPECT_EQ(NameToUtf8(u"a\xD800"
                       u"b"),
            "a\xEF\xBF\xBD"
            "b");  // unpaired surrogate
}

}  // namespace
}  // namespace cfb
