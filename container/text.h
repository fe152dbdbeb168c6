// Texts of the containers: single-byte Windows-1251, cut into lines at CR LF,
// lone CR and lone LF, looked up whole without regard to letter case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "container/cfb/cfb.h"

namespace container {

// Windows-1251 <-> UTF-16 / UTF-8. A character with no Windows-1251 form
// becomes '?'; 0x98, unassigned in the code page, maps to U+0098 and back.
std::u16string Cp1251ToUtf16(std::string_view text);
std::string Utf16ToCp1251(std::u16string_view text);
std::string Cp1251ToUtf8(std::string_view text);
std::string Utf8ToCp1251(std::string_view text);

// A stream's content as text: the bytes up to the first zero byte.
std::string TextOfBytes(std::string_view bytes);
// The catalogue's variant: every zero byte turned into a space.
std::string CatalogueTextOfBytes(std::string_view bytes);
// Reads the whole stream (container/stream_io.h) and returns TextOfBytes.
std::string ReadStreamText(cfb::IStream& stream);

// Lines of a text; splitting also ends at a zero byte.
std::vector<std::string> SplitLines(std::string_view text);
// The same lines as views into text, which must outlive them.
std::vector<std::string_view> SplitLineViews(std::string_view text);

// Index of the first line equal to text ignoring letter case (Latin and
// Cyrillic, Ё/ё included), or -1.
int IndexOfLine(const std::vector<std::string>& lines, std::string_view text);
int IndexOfLineView(const std::vector<std::string_view>& lines, std::string_view text);

// The text with every letter in lower case, by the same rule as IndexOfLine:
// two texts are equal ignoring letter case when their LowerCase are equal.
std::string LowerCase(std::string_view text);

// Line `index` of a list; outside 0..count-1 raises Error
// "List index out of bounds (<index>)".
const std::string& LineAt(const std::vector<std::string>& lines, int index);
std::string_view LineViewAt(const std::vector<std::string_view>& lines, int index);

// The text without leading and trailing characters of code 32 or less.
std::string Trim(std::string_view text);

}  // namespace container
