// Windows-1251 <-> Unicode, and the UTF-8 forms of both directions.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "container/cfb/utf8.h"
#include "container/text.h"

namespace container {
namespace {

// Unicode of the bytes 0x80..0xBF. 0x98 has no character in the code page; it
// stays U+0098 so that every byte survives a round trip.
constexpr std::array<char16_t, 64> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char32_t ByteToUnicode(unsigned char byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);  // А..я in alphabet order
  return kHighHalf[byte - 0x80];
}

char UnicodeToByte(char32_t code) {
  if (code < 0x80) return static_cast<char>(code);
  if (code >= 0x0410 && code <= 0x044F) return static_cast<char>(0xC0 + (code - 0x0410));
  for (size_t i = 0; i < kHighHalf.size(); ++i) {
    if (kHighHalf[i] == code) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

std::u16string Cp1251ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) out += static_cast<char16_t>(ByteToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf16ToCp1251(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // A surrogate pair is one character outside the code page: one '?'.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      ++i;
      out += '?';
      continue;
    }
    out += UnicodeToByte(unit);
  }
  return out;
}

std::string Cp1251ToUtf8(std::string_view text) {
  // The UTF-8 form of each byte, made once: texts of many megabytes pass here.
  struct Form {
    char bytes[3];
    uint8_t length;
  };
  static const std::array<Form, 256> kForms = [] {
    std::array<Form, 256> forms{};
    for (int byte = 0; byte < 256; ++byte) {
      std::string one;
      cfb::utf8::Append(ByteToUnicode(static_cast<unsigned char>(byte)), one);
      Form& form = forms[static_cast<size_t>(byte)];
      form.length = static_cast<uint8_t>(one.size());
      for (size_t i = 0; i < one.size(); ++i) form.bytes[i] = one[i];
    }
    return forms;
  }();
  size_t length = 0;
  for (char c : text) length += kForms[static_cast<unsigned char>(c)].length;
  std::string out(length, '\0');
  char* at = out.data();
  for (char c : text) {
    const Form& form = kForms[static_cast<unsigned char>(c)];
    for (uint8_t i = 0; i < form.length; ++i) *at++ = form.bytes[i];
  }
  return out;
}

std::string Utf8ToCp1251(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) out += UnicodeToByte(cfb::utf8::Next(text, pos));
  return out;
}

}  // namespace container
