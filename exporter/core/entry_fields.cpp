#include "exporter/core/entry_fields.h"

#include "container/MyFunct.h"
#include "container/text.h"

namespace karvel {
namespace {

std::string Field(const std::u16string& fields, int n) {
  return container::Trim(container::Utf16ToCp1251(container::NthLine(fields, n)));
}

}  // namespace

EntryFields EntryFieldsOf(std::string_view entry_cp1251) {
  static const std::string kReportMark = container::Utf8ToCp1251("[отчет]");
  EntryFields fields;
  fields.is_report = entry_cp1251.find(kReportMark) != std::string_view::npos;
  const std::u16string split =
      container::Cp1251ToUtf16(container::ReplaceAll(entry_cp1251, ",", "\r\n"));
  fields.id = Field(split, 1);
  fields.name = Field(split, 2);
  return fields;
}

std::string SectionName(const EntryFields& fields) {
  return fields.is_report ? "Report" : "CalcVar";
}

std::string SubStorageName(const EntryFields& fields) {
  return (fields.is_report ? "Report_Number" : "CalcVar_Number") + fields.id;
}

}  // namespace karvel
