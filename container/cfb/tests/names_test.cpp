// The platform's name order: shorter first, then code units after simple
// upper-casing (Latin, Latin-1, Greek, Cyrillic; surrogates untouched).
#include "container/cfb/cfb.h"
#include "container/cfb/names.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace cfb
