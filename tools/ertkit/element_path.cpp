/*
 * Translates element names into file names and back. Encoding percent-escapes the characters and
 * positions that file systems treat specially; the percent sign is escaped as well, so decoding
 * cannot mistake part of a name for an escape.
 */
#include "tools/ertkit/element_path.h"

#include <string>

#include "container/cfb/cfb.h"
#include "optimizer/core/percent_escape.h"

namespace ertkit {

using ostrina::PercentEscape;
using ostrina::PercentUnescape;
namespace {

bool Unsafe(char c) {
  // Without the cast, UTF-8 bytes from 0x80 up could be negative and fall below 0x20, and letters
  // outside ASCII would be escaped.
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) return true;
  return std::string_view("/\\%<>:\"|?*").find(c) != std::string_view::npos;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithTxt(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail;
  for (char c : name.substr(name.size() - 4)) tail += Lower(c);
  return tail == ".txt";
}

// CON, PRN, AUX, NUL, COM0..COM9, LPT0..LPT9, alone or before a dot.
bool IsDeviceName(std::string_view name) {
  std::string stem;
  // "con.txt" gives the stem "con" and is a device name; "com10" has five characters and is not.
  for (char c : name.substr(0, name.find('.'))) stem += Lower(c);
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

std::string EncodeElementName(std::u16string_view name) {
  const std::string utf8 = cfb::NameToUtf8(name);
  // For "Notes.txt" this is 5, the dot's index, so no encoded name ends in a plain ".txt".
  // Otherwise npos matches no index.
  const size_t txt_dot = EndsWithTxt(utf8) ? utf8.size() - 4 : std::string::npos;
  const bool device = IsDeviceName(utf8);
  const std::string out = PercentEscape(utf8, [&](size_t i, char c) {
    // Escaping dots at both ends also keeps "." and ".." from coming out as folder references.
    const bool edge_dot = c == '.' && (i == 0 || i + 1 == utf8.size());
    return Unsafe(c) || edge_dot || (c == ' ' && i + 1 == utf8.size()) || i == txt_dot ||
           (device && i == 0);
  });
  return out.empty() ? "%00" : out;  // an empty name still needs a file name
}

std::u16string DecodeElementName(std::string_view file_name) {
  std::string utf8 = PercentUnescape(file_name);
  // Has to follow the unescaping, which is what turns "%00" into a zero byte.
  std::erase(utf8, '\0');  // "%00" stands for the empty name
  return cfb::Utf8ToName(utf8);
}

}  // namespace ertkit
