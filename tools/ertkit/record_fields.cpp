/*
 * Converts class ids, checksums and element paths between memory and the text of the records. Hex
 * is written in lower case but read in either case. Malformed hex is reported by a false return,
 * while the splitters accept whatever line they get.
 */
#include "tools/ertkit/record_fields.h"

#include <sstream>

#include "container/cfb/format.h"
#include "tools/ertkit/element_path.h"

namespace ertkit::record_text {
namespace {

constexpr auto kLower = cfb::format::HexCase::kLower;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;  // a hand-edited record
  return -1;
}

}  // namespace

// Two digits per byte keep leading zeros (10 gives "0a"), which the exact length test in FromHex
// relies on.
std::string Hex(const uint8_t* bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += cfb::format::HexDigits(bytes[i], 2, kLower);
  return out;
}

// On a bad digit the bytes before it are already written, so the output counts only after true.
bool FromHex(std::string_view text, uint8_t* bytes, size_t count) {
  if (text.size() != 2 * count) return false;
  for (size_t i = 0; i < count; ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

std::string Crc(uint32_t crc) { return cfb::format::HexDigits(crc, 8, kLower); }

// Sets *crc only on success; "0000012c" gives 300.
bool CrcFromHex(std::string_view text, uint32_t* crc) {
  uint8_t bytes[4];
  if (!FromHex(text, bytes, 4)) return false;
  *crc = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  return true;
}

// An empty field between tabs is kept, but one after a final tab is not: "a\t\tb" gives three
// fields, "a\t" one.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// Splits before decoding, so a '/' that decoding yields stays inside its name.
ElementKey KeyOfFolderPath(const std::string& path) {
  ElementKey key;
  std::istringstream in(path);
  for (std::string name; std::getline(in, name, '/');) key.push_back(DecodeElementName(name));
  return key;
}

}  // namespace ertkit::record_text
