/*
 * Looks the name up in lines already split, owned or as views; the whole-stream form prepares the
 * bytes and joins the owned-line path.
 */
#include "exporter/core/configuration_name.h"

#include "container/MyFunct.h"
#include "container/text.h"

namespace karvel {
namespace {

// Field 2 of a line whose fields are still quoted.
std::string QuotedField2(std::string_view line) {
  // Cutting at quote and comma keeps commas inside a value: {"1","A, B",""} gives "A, B with its
  // opening quote, which is then deleted.
  return container::ReplaceAll(container::Field(line, "\",", 2), "\"", "");
}

}  // namespace

std::optional<std::string> ConfigurationName(const std::vector<std::string>& metadata_lines) {
  const int task_item = container::IndexOfLine(metadata_lines, "{\"TaskItem\",");
  // Index 0 counts as not found, just like -1.
  if (task_item < 1) return std::nullopt;
  return QuotedField2(container::LineAt(metadata_lines, task_item + 1));
}

std::optional<std::string> ConfigurationName(const std::vector<std::string_view>& metadata_lines) {
  const int task_item = container::IndexOfLineView(metadata_lines, "{\"TaskItem\",");
  if (task_item < 1) return std::nullopt;
  return QuotedField2(container::LineViewAt(metadata_lines, task_item + 1));
}

std::optional<std::string> ConfigurationNameOfStream(std::string_view content) {
  // Zero bytes become spaces before the split, because SplitLines would stop at the first one.
  return ConfigurationName(container::SplitLines(container::CatalogueTextOfBytes(content)));
}

}  // namespace karvel
