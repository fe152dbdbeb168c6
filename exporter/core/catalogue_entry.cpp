/*
 * Makes a list item from a metadata line by deleting its punctuation and adding a kind suffix,
 * whose report form EntryFieldsOf later searches for.
 */
#include "exporter/core/catalogue_entry.h"

#include "container/MyFunct.h"
#include "container/text.h"

namespace karvel {

const std::string& ReportSuffix() {
  static const std::string kSuffix = container::Utf8ToCp1251("   [отчет]");
  return kSuffix;
}

const std::string& ProcessingSuffix() {
  static const std::string kSuffix = container::Utf8ToCp1251("   [обработка]");
  return kSuffix;
}

std::string CatalogueEntryOf(std::string_view line, const std::string& suffix) {
  std::string text = container::ReplaceAll(line, "\"", "");
  text = container::ReplaceAll(text, "{", "");
  // Goes before the lone brace so that its comma leaves too: {"12","Sales"}, becomes 12,Sales
  // without a trailing comma.
  text = container::ReplaceAll(text, "},", "");
  text = container::ReplaceAll(text, "}", "");
  return container::Trim(text) + suffix;
}

}  // namespace karvel
