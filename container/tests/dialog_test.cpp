#include "container/dialog.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "container/text.h"

namespace container {
namespace {

using Lines = std::vector<std::string>;

// A dialog stream's content as 1C writes it: the text's length (0xFF and 16
// bits little-endian, or 0xFF FF FF and 32 bits), then the lines, each ended
// by CR LF.
std::string Dialog(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  std::string prefix = "\xFF";
  int bytes = 2;
  if (text.size() >= 0xFFFF) {
    prefix += "\xFF\xFF";
    bytes = 4;
  }
  for (int i = 0; i < bytes; ++i) prefix += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  return prefix + text;
}

// A dialog control line as 1C writes it: 43 quoted fields in braces, the
// control kind in field 2, the value type in 15, the picture number in 41.
std::string ControlLine(const std::string& kind, const std::string& type,
                        const std::string& picture, std::map<int, std::string> fields = {}) {
  fields.emplace(1, "");
  fields.emplace(2, kind);
  fields.emplace(15, type);
  fields.emplace(38, "MS Sans Serif");
  fields.emplace(41, picture);
  fields.emplace(42, Utf8ToCp1251("Основной"));
  fields.emplace(43, "{\"\"0\"\",\"\"0\"\"}");
  std::string line = "{";
  for (int i = 1; i <= 43; ++i) {
    if (i > 1) line += ",";
    const auto it = fields.find(i);
    line += "\"" + (it == fields.end() ? std::string("0") : it->second) + "\"";
  }
  return line + "},";
}

std::string Masked(const std::string& type, std::map<int, std::string> fields = {}) {
  return ControlLine("BMASKED", type, "0", std::move(fields));
}

TEST(NeedsMetadataTest, Table) {
  struct Case {
    const char* name;
    Lines lines;
    bool needs;
  };
  const Case cases[] = {
      {"no lines", {}, false},
      {"A", {Masked("A")}, true},
      {"C", {Masked("C")}, true},
      {"K", {Masked("K")}, true},
      {"P", {Masked("P")}, true},
      {"E", {Masked("E")}, true},
      {"B", {Masked("B")}, true},
      {"O", {Masked("O")}, true},
      {"T", {Masked("T")}, true},
      {"plain types", {Masked("N"), Masked("S"), Masked("D"), Masked("U"), Masked("")}, false},
      {"lower-case letter", {Masked("b")}, false},
      {"scan goes on past N", {Masked("N"), ControlLine("STATIC", "U", "0"), Masked("B")}, true},
      {"only the last line", {Masked("N"), Masked("D"), Masked("O")}, true},
      {"type marker without BMASKED", {ControlLine("EDIT", "T", "0")}, false},
      {"masked and type on different lines", {Masked("N"), ControlLine("EDIT", "B", "0")}, false},
      {"lower-case marker", {ControlLine("bmasked", "B", "0")}, false},
      {"marker without quotes", {"{\"\",BMASKED,\"B\",\"0\"},"}, false},
      {"marker in a longer word", {ControlLine("BMASKEDX", "B", "0")}, false},
      {"letter in another field", {Masked("N", {{22, "E"}})}, true},
      {"letter before the marker", {"{\"\",\"A\",\"BMASKED\"},"}, true},
      {"letter without its commas", {"{\"A\",\"BMASKED\"},"}, false},
      {"marker and letter anywhere", {"x\"BMASKED\"y,\"K\",z"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(NeedsMetadata(Dialog(c.lines)), c.needs) << c.name;
}

TEST(ReferencedPicturesTest, Table) {
  struct Case {
    const char* name;
    Lines lines;
    Lines pictures;
  };
  const std::string short_closed = "{\"\",\"BUTTON\",\"1\",\"2\",\"26\"},";
  const std::string short_open = "{\"\",\"BUTTON\",\"1\",\"2\",\"26\",";
  const Case cases[] = {
      {"no lines", {}, {}},
      {"button 26", {ControlLine("BUTTON", "U", "26")}, {"__Picture.0000001A"}},
      {"picture 255", {ControlLine("PICTURE", "U", "255")}, {"__Picture.000000FF"}},
      {"table 1", {ControlLine("TABLE", "U", "1")}, {"__Picture.00000001"}},
      {"real number", {ControlLine("BUTTON", "U", "520093699")}, {"__Picture.1F000003"}},
      {"largest", {ControlLine("BUTTON", "U", "2147483647")}, {"__Picture.7FFFFFFF"}},
      {"leading zeros", {ControlLine("BUTTON", "U", "007")}, {"__Picture.00000007"}},
      {"many leading zeros",
       {ControlLine("BUTTON", "U", "000000000000026")},
       {"__Picture.0000001A"}},
      {"zero", {ControlLine("BUTTON", "U", "0")}, {}},
      {"zeros", {ControlLine("BUTTON", "U", "0000")}, {}},
      {"empty", {ControlLine("BUTTON", "U", "")}, {}},
      {"hex", {ControlLine("BUTTON", "U", "1A")}, {}},
      {"leading space", {ControlLine("BUTTON", "U", " 26")}, {}},
      {"sign", {ControlLine("BUTTON", "U", "-1")}, {}},
      {"plus", {ControlLine("BUTTON", "U", "+5")}, {}},
      {"above the range", {ControlLine("BUTTON", "U", "2147483648")}, {}},
      {"ten digits", {ControlLine("BUTTON", "U", "4294967295")}, {}},
      {"twenty digits", {ControlLine("BUTTON", "U", "18446744073709551617")}, {}},
      {"not a picture control", {ControlLine("STATIC", "U", "26")}, {}},
      {"kind in lower case", {ControlLine("button", "U", "26")}, {}},
      {"same picture twice",
       {ControlLine("BUTTON", "U", "26"), ControlLine("PICTURE", "U", "26")},
       {"__Picture.0000001A", "__Picture.0000001A"}},
      {"one entry for several markers",
       {ControlLine("BUTTON", "U", "26", {{5, "TABLE"}, {6, "PICTURE"}})},
       {"__Picture.0000001A"}},
      {"in line order",
       {ControlLine("BUTTON", "U", "3"), ControlLine("STATIC", "U", "4"),
        ControlLine("TABLE", "U", "2")},
       {"__Picture.00000003", "__Picture.00000002"}},
      {"short line ending in a brace", {short_closed}, {}},
      {"short line ending in a quote and comma", {short_open}, {"__Picture.0000001A"}},
      // Pieces are cut at every `",`: a doubled quote before a comma inside a
      // value cuts one piece more, so piece 41 is then field 40.
      {"inner quote and comma shifts the pieces",
       {ControlLine("BUTTON", "U", "26", {{12, "say \"\"hi\"\", now"}, {40, "27"}})},
       {"__Picture.0000001B"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReferencedPictures(Dialog(c.lines)), c.pictures) << c.name;
}

TEST(ReferencedPicturesTest, TakesField41Exactly) {
  std::map<int, std::string> numbered;
  for (int i = 3; i <= 43; ++i) numbered[i] = std::to_string(i);
  EXPECT_EQ(ReferencedPictures(Dialog({ControlLine("BUTTON", "15", "41", numbered)})),
            Lines{"__Picture.00000029"});
}

TEST(ReferencedPicturesTest, OddLinesAddNothingAndRaiseNothing) {
  const Lines lines = {
      ",\"TABLE\",",
      "\r\n,\"TABLE\",\r\n",
      std::string(100000, ',') + ",\"PICTURE\",",
      std::string("\0,\"BUTTON\",\"26\",", 16),  // the text ends at a zero byte
      ControlLine("BUTTON", "U", "26"),
  };
  EXPECT_EQ(ReferencedPictures(Dialog(lines)), Lines{});
}

// The picture field is counted in `",` pieces only: a line break or a zero
// byte inside a value, a byte without a letter in Windows-1251, an element
// that begins with a separator leave the count as it is.
TEST(ReferencedPicturesTest, OddBytesInsideTheElement) {
  struct Case {
    const char* name;
    Lines lines;
    Lines pictures;
    bool needs;
  };
  const Lines picture_26 = {"__Picture.0000001A"};
  const Case cases[] = {
      {"CR LF in a value before it",
       {ControlLine("BUTTON", "U", "26", {{22, "a\r\nb"}})},
       picture_26,
       false},
      {"lone CR before it", {ControlLine("BUTTON", "U", "26", {{22, "a\rb"}})}, picture_26, false},
      {"lone LF before it", {ControlLine("BUTTON", "U", "26", {{22, "a\nb"}})}, picture_26, false},
      {"LF CR before it", {ControlLine("BUTTON", "U", "26", {{22, "a\n\rb"}})}, picture_26, false},
      {"break just before a separator",
       {ControlLine("BUTTON", "U", "26", {{40, "x\r"}})},
       picture_26,
       false},
      // The doubled quote and comma cut one piece more (piece 41 is field
      // 40); the break behind them adds none.
      {"break just behind an inner separator",
       {ControlLine("BUTTON", "U", "26", {{12, "a\"\",\r\nb"}, {40, "27"}})},
       {"__Picture.0000001B"},
       false},
      {"break inside the picture value", {ControlLine("BUTTON", "U", "2\r\n6")}, {}, false},
      {"break in the last piece of a short element", {"{\"\",\"BUTTON\",\"2\n6"}, {}, false},
      {"break before the last piece of a short element",
       {"{\"\",\"BUTTON\",\"a\nb\",\"26\","},
       picture_26,
       false},
      {"zero byte behind the picture field",
       {ControlLine("BUTTON", "U", "26", {{42, std::string("a\0b", 3)}})},
       picture_26,
       false},
      {"zero byte before the picture field",
       {ControlLine("BUTTON", "U", "26", {{30, std::string("a\0b", 3)}})},
       {},
       false},
      {"unassigned 0x98 and 0xFF beside it",
       {ControlLine("BUTTON", "U", "26", {{40, "\x98\xFF"}})},
       picture_26,
       false},
      {"0x98 inside the picture value", {ControlLine("BUTTON", "U", "2\x98")}, {}, false},
      {"element that begins with a separator", {"\",,\"BUTTON\",\"26\","}, picture_26, false},
      {"empty lines around it", {"", ControlLine("PICTURE", "U", "26"), ""}, picture_26, false},
      {"masked field with a break and a picture marker",
       {ControlLine("BMASKED", "B", "26", {{12, "x\ny"}, {22, "PICTURE"}})},
       picture_26,
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReferencedPictures(Dialog(c.lines)), c.pictures) << c.name;
    EXPECT_EQ(NeedsMetadata(Dialog(c.lines)), c.needs) << c.name;
  }
}

TEST(DialogTest, APictureLineWithAMaskedFieldCountsForBoth) {
  // A masked field whose tooltip (field 22) reads PICTURE.
  const Lines lines = {ControlLine("BMASKED", "B", "26", {{22, "PICTURE"}})};
  EXPECT_TRUE(NeedsMetadata(Dialog(lines)));
  EXPECT_EQ(ReferencedPictures(Dialog(lines)), Lines{"__Picture.0000001A"});
}

// A control line whose field `field` is cut by line breaks into `parts`.
std::string MultiLine(const std::string& kind, const std::string& type, const std::string& picture,
                      int field, const std::string& parts) {
  return ControlLine(kind, type, picture, {{field, parts}, {13, "Choice"}});
}

TEST(DialogTest, ElementsThatSpanSeveralLines) {
  // A button whose tooltip (field 22) holds four lines: its picture field
  // stands on the last of them, away from the control kind.
  const std::string button =
      MultiLine("BUTTON", "U", "520093699", 22, "one\r\ntwo\r\nthree\r\nfour");
  // A masked field whose caption (field 1) holds a line break: its kind and
  // its type marker stand on the continuation line.
  const std::string masked = MultiLine("BMASKED", "B", "0", 1, "Pick\r\none");
  const std::string plain = Masked("N");

  EXPECT_EQ(ReferencedPictures(Dialog({plain, button, plain})), Lines{"__Picture.1F000003"});
  EXPECT_FALSE(NeedsMetadata(Dialog({plain, button})));

  const MetadataBinding binding = FindMetadataBinding(Dialog({plain, button, masked, plain}));
  EXPECT_TRUE(binding.bound);
  EXPECT_EQ(binding.element_name, "Choice");
  EXPECT_EQ(binding.type_letter, 'B');

  // A masked field and a type letter on two separate elements stay apart even
  // when one of them spans lines.
  EXPECT_FALSE(NeedsMetadata(Dialog(
      {MultiLine("BMASKED", "N", "0", 22, "a\r\nb"), MultiLine("EDIT", "B", "0", 22, "c\r\nd")})));
  // A picture field that itself holds a line break is no number.
  EXPECT_EQ(ReferencedPictures(Dialog({MultiLine("BUTTON", "U", "", 41, "2\r\n6")})), Lines{});
}

TEST(DialogTest, BindingNamesTheFirstBoundElementAndItsFirstMarker) {
  struct Case {
    const char* name;
    Lines lines;
    MetadataBinding binding;
  };
  const Case cases[] = {
      {"none", {Masked("N"), ControlLine("EDIT", "T", "0")}, {}},
      {"first bound element",
       {Masked("N", {{13, "Count"}}), Masked("O", {{13, "Order"}}), Masked("A", {{13, "Later"}})},
       {true, "Order", 'O'}},
      // The markers are tested in the order A C K P E B O T, wherever they stand.
      {"marker order, not position", {Masked("T", {{13, "Doc"}, {22, "B"}})}, {true, "Doc", 'B'}},
      {"name with doubled quotes", {Masked("K", {{13, "a\"\"b"}})}, {true, "a\"b", 'K'}},
      {"table column",
       {"{\"1\",\"Cap\",\"95\",\"BMASKED\",\"5\",\"\",\"\",\"Col\",\"C\",\"0\"},"},
       {true, "Col", 'C'}},
      {"no identifier field", {"{\"\",\"BMASKED\",\"E\",\"0\"},"}, {true, "", 'E'}},
  };
  for (const Case& c : cases) {
    const MetadataBinding binding = FindMetadataBinding(Dialog(c.lines));
    EXPECT_EQ(binding.bound, c.binding.bound) << c.name;
    EXPECT_EQ(binding.element_name, c.binding.element_name) << c.name;
    EXPECT_EQ(binding.type_letter, c.binding.type_letter) << c.name;
  }
}

TEST(DialogTest, DamagedDialogsGiveAnAnswer) {
  // Each must end quickly with some answer; what matters is no crash, no
  // deep recursion and no blow-up.
  const std::string deep = std::string(2'000'000, '{') + ",\"BUTTON\",\"BMASKED\",\"A\",";
  const std::string texts[] = {
      Dialog({ControlLine("BUTTON", "U", "26"), "{\"unclosed,", Masked("B")}),
      Dialog({std::string(1'000'000, '"')}),
      Dialog({std::string(1'000'000, '}'), std::string(1'000'000, '{')}),
      Dialog({deep}),
      Dialog({std::string(300'000, '\n')}),
      "\xFF",
      std::string("\xFF\xFF\xFF\x00", 4),
  };
  for (const std::string& text : texts) {
    (void)NeedsMetadata(text);
    (void)ReferencedPictures(text);
  }
  // An unclosed quote takes the rest of the text into its element: the
  // bound field behind it still counts, and the picture before it.
  EXPECT_TRUE(NeedsMetadata(texts[0]));
  EXPECT_EQ(ReferencedPictures(texts[0]), Lines{"__Picture.0000001A"});
  EXPECT_TRUE(NeedsMetadata(texts[3]));
}

TEST(IsAllDigitsTest, Table) {
  struct Case {
    std::string text;
    bool digits;
  };
  const Case cases[] = {
      {"", true},     {"0123456789", true}, {"007", true}, {"12a", false},
      {" 1", false},  {"1 ", false},        {"-1", false}, {"+1", false},
      {"1.5", false}, {"\xB2", false},      {"١", false},  {std::string("1\0", 2), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAllDigits(c.text), c.digits) << c.text;
}

}  // namespace
}  // namespace container
