/*
 * Plain ASCII comparisons on one character or one whole name.
 */
#include "container/windows_file_name.h"

#include <string>

namespace container {

bool IsWindowsReservedSign(char c) {
  return c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

bool IsWindowsDeviceName(std::string_view name) {
  // Without a dot, find gives npos and the whole name is kept; "nul.tar.gz" is cut to "nul".
  std::string base(name.substr(0, name.find('.')));
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  // The size test comes first so that base[3] exists; "COM10" has five characters and does not
  // match.
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace container
