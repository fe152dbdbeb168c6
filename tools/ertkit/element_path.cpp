#include "tools/ertkit/element_path.h"

#include <cstdio>

#include "container/cfb/cfb.h"
#include "container/windows_file_name.h"

namespace ertkit {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendEscaped(unsigned char byte, std::string* out) {
  char escaped[4];
  std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
  *out += escaped;
}

}  // namespace

std::string EncodeElementName(std::u16string_view name) {
  const std::string utf8 = cfb::NameToUtf8(name);
  std::string out;
  const bool dots = utf8 == "." || utf8 == "..";
  const bool device = container::IsWindowsDeviceName(utf8);
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto byte = static_cast<unsigned char>(c);
    // Windows drops a trailing dot or space from a file name.
    const bool last_dropped = i + 1 == utf8.size() && (c == '.' || c == ' ');
    if (dots || (device && i == 0) || last_dropped || byte < 0x20 || byte == 0x7F || c == '/' ||
        c == '\\' || c == '%' || container::IsWindowsReservedSign(c)) {
      AppendEscaped(byte, &out);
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
