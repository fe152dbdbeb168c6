/*
 * Makes file names from identifiers and keeps names within a folder apart. SourceFileName escapes
 * an identifier, then TreeNames::Child picks the folder's FolderNames, whose Take adds a number
 * when the name is taken.
 */
#include "tools/ertkit/source_names.h"

#include "container/cfb/format.h"
#include "container/text.h"
#include "container/windows_file_name.h"

namespace ertkit {
namespace {

// The sign ~ is escaped so that in a finished name it can only begin a number, and % so that an
// escape cannot be mistaken for the identifier's own text.
bool Escaped(unsigned char c) {
  return c < 0x20 || c == 0x7F || container::IsWindowsReservedSign(static_cast<char>(c)) ||
         c == '/' || c == '\\' || c == '%' || c == '~' || c == ',' || c == '{' || c == '}' ||
         c == '@';
}

std::string Hex(unsigned char c) {
  std::string out(1, '%');
  out += cfb::format::HexDigits(c, 2);
  return out;
}

}  // namespace

std::string SourceFileName(std::string_view identifier) {
  // No other identifier gives a lone "%", as a percent sign in one becomes %25.
  if (identifier.empty()) return "%";
  std::string out;
  for (size_t i = 0; i < identifier.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(identifier[i]);
    const bool first = i == 0, last = i + 1 == identifier.size();
    // Only the first byte of a device name is escaped, which is enough to change it: CON becomes
    // %43ON.
    if (Escaped(c) || (first && c == '.') || (last && (c == '.' || c == ' ')) ||
        (first && container::IsWindowsDeviceName(identifier))) {
      out += Hex(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// For the identifier Foo, "Foo" and "Foo~2" match, while "Foo~" and "Foo~x" do not.
bool NamesIdentifier(std::string_view folder_name, std::string_view identifier) {
  const std::string base = SourceFileName(identifier);
  if (folder_name == base) return true;
  if (!folder_name.starts_with(base + "~") || folder_name.size() == base.size() + 1) return false;
  for (char c : folder_name.substr(base.size() + 1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string FolderNames::Take(const std::string& name, const std::string& extension) {
  // Latin and Cyrillic letter case folds as in Windows-1251, the names' own
  // code page.
  const std::string key = container::LowerCase(container::Utf8ToCp1251(name + extension));
  const int count = ++taken_[key];
  if (count == 1) return name + extension;
  // After "A", the name "a" has count 2 and becomes "a~2". Numbered names are entered in taken_ as
  // well, so a number already given out is stepped over.
  for (int n = count;; ++n) {
    std::string numbered = name + "~" + std::to_string(n) + extension;
    const std::string numbered_key = container::LowerCase(container::Utf8ToCp1251(numbered));
    if (++taken_[numbered_key] == 1) return numbered;
  }
}

}  // namespace ertkit

namespace ertkit {

// The folder is looked up by its exact text, so pass the path an earlier call returned, or names
// in it are counted apart.
std::string TreeNames::Child(const std::string& folder, const std::string& name,
                             const std::string& extension) {
  const std::string taken = folders_[folder].Take(name, extension);
  return folder.empty() ? taken : folder + "/" + taken;
}

}  // namespace ertkit
