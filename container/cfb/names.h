// Element names: the platform's comparison order and the rules for new names.
#pragma once

#include <string_view>

namespace cfb {

// Simple upper-casing of one BMP code unit (Latin, Latin-1, Latin
// Extended-A, Greek, Cyrillic); surrogates and other units stay as they are.
char16_t UpperUnit(char16_t c);

// <0, 0, >0: shorter names first, then code units after upper-casing.
int CompareNames(std::u16string_view a, std::u16string_view b);

inline bool SameName(std::u16string_view a, std::u16string_view b) {
  return CompareNames(a, b) == 0;
}

// A name this library will create: 1..31 units, none of / \ : !
bool IsValidNewName(std::u16string_view name);

}  // namespace cfb
