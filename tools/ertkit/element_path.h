// Element names as file names and back. Characters that a path must not
// carry ('/', '\\', control characters, '%') and the names "." and ".." are
// written as %XX (UTF-8 bytes), so that no element can name a path outside
// the folder it is unpacked into; so are what Windows refuses or reads as
// something else in a file name (< > : " | ? *, a trailing dot or space, the
// first letter of a device name such as NUL or com1.txt), on every system.
#pragma once

#include <string>
#include <string_view>

namespace ertkit {

std::string EncodeElementName(std::u16string_view name);
std::u16string DecodeElementName(std::string_view file_name);

}  // namespace ertkit
