// Stream texts, lines, whole-line lookup and trimming.
#include "container/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "container/error.h"
#include "container/stream_io.h"

namespace container {
namespace {

// Lower-case partner of every Windows-1251 byte: Latin A-Z, Russian А-Я, and
// the other Cyrillic letters of the code page (Ё, Ђ, Ѓ, Є, Ѕ, І, Ї, Ј, Љ, Њ,
// Ћ, Ќ, Ў, Џ, Ґ), which sit at scattered places in 0x80..0xBF.
constexpr std::array<unsigned char, 256> MakeLowerTable() {
  std::array<unsigned char, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  for (int i = 'A'; i <= 'Z'; ++i) table[i] = static_cast<unsigned char>(i + 32);
  for (int i = 0xC0; i <= 0xDF; ++i) table[i] = static_cast<unsigned char>(i + 32);
  constexpr unsigned char kPairs[][2] = {
      {0xA8, 0xB8}, {0x80, 0x90}, {0x81, 0x83}, {0xAA, 0xBA}, {0xBD, 0xBE},
      {0xB2, 0xB3}, {0xAF, 0xBF}, {0xA3, 0xBC}, {0x8A, 0x9A}, {0x8C, 0x9C},
      {0x8E, 0x9E}, {0x8D, 0x9D}, {0xA1, 0xA2}, {0x8F, 0x9F}, {0xA5, 0xB4},
  };
  for (const auto& pair : kPairs) table[pair[0]] = pair[1];
  return table;
}

constexpr std::array<unsigned char, 256> kLower = MakeLowerTable();

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return kLower[static_cast<unsigned char>(x)] == kLower[static_cast<unsigned char>(y)];
         });
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(kLower[static_cast<unsigned char>(c)]);
  return lower;
}

std::string TextOfBytes(std::string_view bytes) {
  return std::string(bytes.substr(0, bytes.find('\0')));
}

std::string CatalogueTextOfBytes(std::string_view bytes) {
  std::string text(bytes);
  // Zero bytes are few: memchr finds them far faster than a byte loop.
  char* const end = text.data() + text.size();
  for (char* at = text.data(); at < end;) {
    char* zero = static_cast<char*>(std::memchr(at, '\0', static_cast<size_t>(end - at)));
    if (!zero) break;
    *zero = ' ';
    at = zero + 1;
  }
  return text;
}

std::string ReadStreamText(cfb::IStream& stream) { return TextOfBytes(ReadWholeStream(stream)); }

std::vector<std::string_view> SplitLineViews(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string_view> lines;
  // The next CR and the next LF, each found with memchr and kept until the
  // scan passes it: two fast scans of the text instead of a test per byte.
  const char* const begin = text.data();
  const size_t size = text.size();
  auto next = [&](char c, size_t from) {
    const void* at = from < size ? std::memchr(begin + from, c, size - from) : nullptr;
    return at ? static_cast<size_t>(static_cast<const char*>(at) - begin) : size;
  };
  size_t next_cr = next('\r', 0), next_lf = next('\n', 0);
  size_t start = 0;
  while (start < size) {
    if (next_cr < start) next_cr = next('\r', start);
    if (next_lf < start) next_lf = next('\n', start);
    const size_t end = std::min(next_cr, next_lf);
    if (end == size) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    // CR LF is one break; LF CR is two, so only a CR swallows a following LF.
    if (text[end] == '\r' && start < size && text[start] == '\n') ++start;
  }
  return lines;
}

std::vector<std::string> SplitLines(std::string_view text) {
  const std::vector<std::string_view> views = SplitLineViews(text);
  return std::vector<std::string>(views.begin(), views.end());
}

namespace {

template <typename Line>
int IndexOfLineIn(const std::vector<Line>& lines, std::string_view text) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (EqualIgnoringCase(lines[i], text)) return static_cast<int>(i);
  }
  return -1;
}

template <typename Line>
const Line& LineIn(const std::vector<Line>& lines, int index) {
  if (index < 0 || static_cast<size_t>(index) >= lines.size()) {
    throw Error("List index out of bounds (" + std::to_string(index) + ")");
  }
  return lines[static_cast<size_t>(index)];
}

}  // namespace

int IndexOfLine(const std::vector<std::string>& lines, std::string_view text) {
  return IndexOfLineIn(lines, text);
}
int IndexOfLineView(const std::vector<std::string_view>& lines, std::string_view text) {
  return IndexOfLineIn(lines, text);
}
const std::string& LineAt(const std::vector<std::string>& lines, int index) {
  return LineIn(lines, index);
}
std::string_view LineViewAt(const std::vector<std::string_view>& lines, int index) {
  return LineIn(lines, index);
}

std::string Trim(std::string_view text) {
  const auto first = std::find_if_not(text.begin(), text.end(), IsBlank);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlank).base();
  return first < last ? std::string(first, last) : std::string();
}

}  // namespace container
