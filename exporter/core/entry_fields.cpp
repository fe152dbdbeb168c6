/*
 * Reads a list item's text back into kind, id and name, from which the section and sub-storage
 * names are built.
 */
#include "exporter/core/entry_fields.h"

#include "container/MyFunct.h"
#include "container/text.h"

namespace karvel {

EntryFields EntryFieldsOf(std::string_view entry_cp1251) {
  static const std::string kReportMark = container::Utf8ToCp1251("[отчет]");
  EntryFields fields;
  // Without the report mark the entry counts as a processing; no mark of its own is looked for.
  fields.is_report = entry_cp1251.find(kReportMark) != std::string_view::npos;
  fields.id = container::Trim(container::Field(entry_cp1251, ",", 1));
  // A comma after the name keeps the suffix out of it: "12,Sales,x   [отчет]" gives Sales.
  fields.name = container::Trim(container::Field(entry_cp1251, ",", 2));
  return fields;
}

std::string SectionName(const EntryFields& fields) {
  return fields.is_report ? "Report" : "CalcVar";
}

std::string SubStorageName(const EntryFields& fields) {
  return (fields.is_report ? "Report_Number" : "CalcVar_Number") + fields.id;
}

}  // namespace karvel
