/*
 * Decides when two element names are the same, how they sort and which ones may be created.
 * CompareNames folds case through UpperUnit, and the sorted child lists search by its order. A
 * changed mapping therefore alters both which names match and where they are looked for.
 */
#include "container/cfb/names.h"

#include "container/cfb/format.h"

namespace cfb {

char16_t UpperUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c < 0x80) return c;
  // Latin-1: à..þ except ÷; ÿ goes to Ÿ (U+0178).
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c == 0xB5) return 0x39C;  // micro sign
  // Latin Extended-A: pairs, upper case at the even (or odd) unit.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
    // Upper case is even here, so U+0101 becomes U+0100.
    return (c & 1) ? static_cast<char16_t>(c - 1) : c;
  }
  // Here upper case is odd, so U+013A becomes U+0139.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
    return (c & 1) ? c : static_cast<char16_t>(c - 1);
  }
  // Greek.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c == 0x3AC) return 0x386;
  // U+03AD to U+03AF become U+0388 to U+038A.
  if (c >= 0x3AD && c <= 0x3AF) return static_cast<char16_t>(c - 0x25);
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return static_cast<char16_t>(c - 0x3F);
  // Cyrillic: а..я, ѐ..џ, and the pairs of U+0460..U+0481, U+048A..U+04BF.
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) {
    return (c & 1) ? static_cast<char16_t>(c - 1) : c;
  }
  return c;
}

// Length decides before any letter does, so "Z" sorts before "AA". Units are folded only where
// they differ, and the first pair still unequal after that settles the order by its upper-case
// values.
int CompareNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const char16_t x = UpperUnit(a[i]);
    const char16_t y = UpperUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool IsValidNewName(std::u16string_view name) {
  if (name.empty() || name.size() > format::kMaxNameUnits) return false;
  for (char16_t c : name) {
    // A null unit is refused along with the four separators.
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0) return false;
  }
  return true;
}

}  // namespace cfb
