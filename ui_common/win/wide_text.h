// UTF-8 and UTF-16 texts: the programs keep UTF-8, the Windows API takes
// UTF-16 (its W functions, throughout).
#pragma once

#include <string>
#include <string_view>

namespace ui_common {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

}  // namespace ui_common
