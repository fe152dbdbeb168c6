// Substring and field tests on the elements of a "Dialog Stream".
#include "container/dialog.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "container/MyFunct.h"
#include "container/cfb/format.h"
#include "container/dialog_elements.h"

namespace container {
namespace {

// A marker looked up with a skip table (Horspool): the dialog text is full
// of quotes and commas, so a plain search stops at nearly every byte.
class Marker {
 public:
  constexpr explicit Marker(std::string_view text) : text_(text) {
    skip_.fill(static_cast<uint8_t>(text.size()));
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      skip_[static_cast<unsigned char>(text[i])] = static_cast<uint8_t>(text.size() - 1 - i);
    }
  }

  bool In(std::string_view text) const {
    const size_t size = text_.size();
    for (size_t at = 0; at + size <= text.size();) {
      const char last = text[at + size - 1];
      if (last == text_.back()) {
        size_t same = 0;
        while (same + 1 < size && text[at + same] == text_[same]) ++same;
        if (same + 1 == size) return true;
      }
      at += skip_[static_cast<unsigned char>(last)];
    }
    return false;
  }

  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  std::array<uint8_t, 256> skip_{};  // markers are shorter than 256 bytes
};

constexpr Marker kMaskedField("\"BMASKED\"");
// The letters of the metadata-typed fields ,"A", ,"C", ... in the order they
// are tested.
constexpr std::string_view kTypeLetters = "ACKPEBOT";
constexpr Marker kPictureControls[] = {Marker(",\"PICTURE\","), Marker(",\"BUTTON\","),
                                       Marker(",\"TABLE\",")};
constexpr std::string_view kFieldSeparator = "\",";
constexpr int kPictureField = 41;
// Where a masked field keeps its identifier: a control has its kind in
// value 2 and its identifier in value 13; a column of a table its kind in
// value 4 and its identifier in value 8.
constexpr int kControlKindValue = 2;
constexpr int kControlIdentifierValue = 13;
constexpr int kColumnKindValue = 4;
constexpr int kColumnIdentifierValue = 8;

// The type letter of a metadata-bound element, or 0. Every type marker is a
// comma, a quote, the letter, a quote and a comma: one pass over the element
// notes which letters stand so, and the first in test order decides.
char BindingLetter(std::string_view element) {
  if (!kMaskedField.In(element)) return 0;
  unsigned seen = 0;  // bit k: the marker of kTypeLetters[k]
  for (size_t i = 0; i + 5 <= element.size(); ++i) {
    if (element[i + 4] != ',' || element[i] != ',' || element[i + 1] != '"' ||
        element[i + 3] != '"') {
      continue;
    }
    const size_t letter = kTypeLetters.find(element[i + 2]);
    if (letter != std::string_view::npos) seen |= 1u << letter;
  }
  return seen == 0 ? 0 : kTypeLetters[static_cast<size_t>(std::countr_zero(seen))];
}

std::string Identifier(std::string_view element) {
  if (ElementValue(element, kControlKindValue) != "BMASKED" &&
      ElementValue(element, kColumnKindValue) == "BMASKED") {
    return ElementValue(element, kColumnIdentifierValue);
  }
  return ElementValue(element, kControlIdentifierValue);
}

bool RefersToPicture(std::string_view element) {
  for (const Marker& marker : kPictureControls) {
    if (marker.In(element)) return true;
  }
  return false;
}

// The picture field of a control: field 41 of the element cut at every `",`
// (the last field, when there are fewer), without its quotes. Only the
// separator cuts here, while Field also starts a line at a line break inside
// a quoted value (a tooltip, a formula) and ends the text at a zero byte: so
// these become spaces first, and a field that held one is no picture number
// either way. The element holds a picture control's marker, so Field always
// finds a line in it.
std::string PictureField(std::string_view element) {
  std::string flat(element);
  std::replace_if(
      flat.begin(), flat.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
  std::string value = Field(flat, kFieldSeparator, kPictureField);
  std::erase(value, '"');
  return value;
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

MetadataBinding FindMetadataBinding(std::string_view dialog) {
  const std::string_view body = DialogBody(dialog);
  // No marker holds a line break, so one that is nowhere in the text is in no
  // element either: most dialogs are done with this one search.
  if (!kMaskedField.In(body)) return {};
  DialogElements elements(body);
  std::string_view element;
  while (elements.Next(&element)) {
    const char letter = BindingLetter(element);
    if (letter != 0) return {true, Identifier(element), letter};
  }
  return {};
}

bool NeedsMetadata(std::string_view dialog) { return FindMetadataBinding(dialog).bound; }

std::vector<std::string> ReferencedPictures(std::string_view dialog) {
  std::vector<std::string> names;
  DialogElements elements(DialogBody(dialog));
  std::string_view element;
  while (elements.Next(&element)) {
    if (!RefersToPicture(element)) continue;
    const uint32_t number = PictureNumber(PictureField(element));
    if (number == 0) continue;
    names.push_back("__Picture." + cfb::format::HexDigits(number, 8));
  }
  return names;
}

bool IsAllDigits(std::string_view text) {
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace container
