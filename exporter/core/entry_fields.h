// The values the export takes from one CatalogueEntry text.
#pragma once

#include <string>
#include <string_view>

namespace karvel {

struct EntryFields {
  bool is_report = false;  // the text holds "[отчет]"
  std::string id;          // first comma field, trimmed (Windows-1251)
  std::string name;        // second comma field, trimmed (Windows-1251)
};

// Kind, id and name of a CatalogueEntry text (Windows-1251).
EntryFields EntryFieldsOf(std::string_view entry_cp1251);

// "Report_Number<id>" or "CalcVar_Number<id>", and the section "Report" or
// "CalcVar" that holds it.
std::string SectionName(const EntryFields& fields);
std::string SubStorageName(const EntryFields& fields);

}  // namespace karvel
