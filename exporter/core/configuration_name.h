// The configuration's name that a metadata stream carries: field 2 of the
// line after {"TaskItem", read as the catalogue reads it (zero bytes taken
// as spaces, whole-line lookup ignoring letter case).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace karvel {

// The name (Windows-1251) when {"TaskItem", stands at line 1 or later, else
// nothing. Raises container::Error "List index out of bounds (n)" when that
// line is the last one.
std::optional<std::string> ConfigurationName(const std::vector<std::string>& metadata_lines);
std::optional<std::string> ConfigurationName(const std::vector<std::string_view>& metadata_lines);

// The same for a metadata stream's whole content.
std::optional<std::string> ConfigurationNameOfStream(std::string_view content);

}  // namespace karvel
