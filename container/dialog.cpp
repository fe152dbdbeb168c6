// Substring and field tests on the elements of a "Dialog Stream".
#include "container/dialog.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "container/dialog_elements.h"

namespace container {
namespace {

// A marker looked up with a skip table: the dialog text is full of quotes
// and commas, so a plain search stops at nearly every byte.
class Marker {
 public:
  explicit Marker(std::string_view text)
      : text_(text), searcher_(text.data(), text.data() + text.size()) {}
  bool In(std::string_view text) const {
    return std::search(text.begin(), text.end(), searcher_) != text.end();
  }
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  std::boyer_moore_horspool_searcher<const char*> searcher_;
};

const Marker kMaskedField("\"BMASKED\"");
// Metadata-typed fields, in the order they are tested.
const Marker kTypeMarkers[] = {
    Marker(",\"A\","), Marker(",\"C\","), Marker(",\"K\","), Marker(",\"P\","),
    Marker(",\"E\","), Marker(",\"B\","), Marker(",\"O\","), Marker(",\"T\","),
};
const Marker kPictureControls[] = {Marker(",\"PICTURE\","), Marker(",\"BUTTON\","),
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

// The type letter of a metadata-bound element, or 0.
char BindingLetter(std::string_view element) {
  if (!kMaskedField.In(element)) return 0;
  for (const Marker& marker : kTypeMarkers) {
    if (marker.In(element)) return marker.text()[2];
  }
  return 0;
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

// The picture field of a control: the element cut at every `",`, the 41st
// piece, without its quotes. With fewer pieces the last one is taken, where
// an empty piece behind a final `", does not count (as a line break at the
// end of a text adds no line).
std::string PictureField(std::string_view element) {
  size_t start = 0;
  size_t previous_start = 0;
  int piece = 1;
  size_t found = element.find(kFieldSeparator);
  while (piece < kPictureField && found != std::string_view::npos) {
    previous_start = start;
    start = found + kFieldSeparator.size();
    ++piece;
    found = element.find(kFieldSeparator, start);
  }
  std::string_view value;
  if (found != std::string_view::npos) {
    value = element.substr(start, found - start);
  } else if (start < element.size() || piece == 1) {
    value = element.substr(start);
  } else {
    value = element.substr(previous_start, start - kFieldSeparator.size() - previous_start);
  }
  std::string unquoted;
  for (char c : value) {
    if (c != '"') unquoted += c;
  }
  return unquoted;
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
  DialogElements elements(DialogBody(dialog));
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
