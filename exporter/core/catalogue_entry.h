// The text of one check-list item, made from one entry line of the
// configuration's metadata text.
#pragma once

#include <string>
#include <string_view>

namespace karvel {

// "   [отчет]" and "   [обработка]" in Windows-1251.
const std::string& ReportSuffix();
const std::string& ProcessingSuffix();

// The line without its double quotes, '{', "}," and '}' (deleted in that
// order), trimmed, followed by the kind suffix. All Windows-1251.
std::string CatalogueEntryOf(std::string_view line, const std::string& suffix);

}  // namespace karvel
