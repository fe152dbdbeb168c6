#include "tools/ertkit/element_path.h"

#include <cstdio>
#include <string>

#include "container/cfb/cfb.h"

namespace ertkit {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unsafe(char c) {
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
  for (char c : name.substr(0, name.find('.'))) stem += Lower(c);
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

std::string EncodeElementName(std::u16string_view name) {
  const std::string utf8 = cfb::NameToUtf8(name);
  const size_t txt_dot = EndsWithTxt(utf8) ? utf8.size() - 4 : std::string::npos;
  const bool device = IsDeviceName(utf8);
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const bool edge_dot = c == '.' && (i == 0 || i + 1 == utf8.size());
    if (Unsafe(c) || edge_dot || (c == ' ' && i + 1 == utf8.size()) || i == txt_dot ||
        (device && i == 0)) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  if (out.empty()) out = "%00";  // an empty name still needs a file name
  return out;
}

std::u16string DecodeElementName(std::string_view file_name) {
  std::string utf8;
  for (size_t i = 0; i < file_name.size(); ++i) {
    if (file_name[i] == '%' && i + 2 < file_name.size() && HexDigit(file_name[i + 1]) >= 0 &&
        HexDigit(file_name[i + 2]) >= 0) {
      const char byte =
          static_cast<char>(HexDigit(file_name[i + 1]) * 16 + HexDigit(file_name[i + 2]));
      if (byte != 0) utf8 += byte;
      i += 2;
    } else {
      utf8 += file_name[i];
    }
  }
  return cfb::Utf8ToName(utf8);
}

}  // namespace ertkit
