// Substring and field tests on the lines of a "Dialog Stream".
#include "container/dialog.h"

#include <cstdint>
#include <cstdio>

#include "container/MyFunct.h"
#include "container/text.h"

namespace container {
namespace {

constexpr std::string_view kMaskedField = "\"BMASKED\"";
// Metadata-typed fields, in the order they are tested.
constexpr std::string_view kTypeMarkers[] = {
    ",\"A\",", ",\"C\",", ",\"K\",", ",\"P\",", ",\"E\",", ",\"B\",", ",\"O\",", ",\"T\",",
};
constexpr std::string_view kPictureControls[] = {",\"PICTURE\",", ",\"BUTTON\",", ",\"TABLE\","};
constexpr std::string_view kFieldSeparator = "\",";
constexpr int32_t kPictureField = 41;

bool Contains(std::string_view line, std::string_view marker) {
  return line.find(marker) != std::string_view::npos;
}

bool IsMetadataBound(std::string_view line) {
  if (!Contains(line, kMaskedField)) return false;
  for (std::string_view marker : kTypeMarkers) {
    if (Contains(line, marker)) return true;
  }
  return false;
}

bool RefersToPicture(std::string_view line) {
  for (std::string_view marker : kPictureControls) {
    if (Contains(line, marker)) return true;
  }
  return false;
}

// The picture field of a control line: the line cut at every `",`, the 41st
// piece (or the last of fewer), without its quotes.
std::string PictureField(const std::string& line) {
  const std::string pieces = ReplaceAll(line, kFieldSeparator, "\r\n");
  // A text cut short by a zero byte at its start has no pieces, and NthLine
  // would raise; the line then holds no picture number.
  if (TextOfBytes(pieces).empty()) return std::string();
  const std::string piece = Utf16ToCp1251(NthLine(Cp1251ToUtf16(pieces), kPictureField));
  return ReplaceAll(piece, "\"", "");
}

// The value of a digits-only text with leading zeros allowed, or 0 when it is
// empty, not digits only or above 2147483647.
uint32_t PictureNumber(std::string_view text) {
  if (text.empty() || !IsAllDigits(text)) return 0;
  const size_t first = text.find_first_not_of('0');
  if (first == std::string_view::npos) return 0;
  text.remove_prefix(first);
  if (text.size() > 10) return 0;
  uint64_t value = 0;
  for (char c : text) value = value * 10 + static_cast<uint64_t>(c - '0');
  return value <= INT32_MAX ? static_cast<uint32_t>(value) : 0;
}

}  // namespace

bool NeedsMetadata(const std::vector<std::string>& dialog_lines) {
  for (const std::string& line : dialog_lines) {
    if (IsMetadataBound(line)) return true;
  }
  return false;
}

std::vector<std::string> ReferencedPictures(const std::vector<std::string>& dialog_lines) {
  std::vector<std::string> names;
  for (const std::string& line : dialog_lines) {
    if (!RefersToPicture(line)) continue;
    const uint32_t number = PictureNumber(PictureField(line));
    if (number == 0) continue;
    char name[32];
    std::snprintf(name, sizeof name, "__Picture.%08X", static_cast<unsigned>(number));
    names.emplace_back(name);
  }
  return names;
}

bool IsAllDigits(std::string_view text) {
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace container
