// Element names as file names and back. Characters that a path must not
// carry here or on Windows ('/', '\\', control characters, '<', '>', ':',
// '"', '|', '?', '*') and '%' itself are written as %XX (UTF-8 bytes), and
// so are a leading dot, a trailing dot or space, the dot of a name that ends
// in ".txt" and the first letter of a Windows device name (CON, NUL, COM1,
// ...). So no element can name a path outside the folder it is unpacked
// into, every name survives a Windows file system, no element's file starts
// with a dot (the unpacker's own files do) and none ends in ".txt" (the
// readable texts do).
#pragma once

#include <string>
#include <string_view>

namespace ertkit {

std::string EncodeElementName(std::u16string_view name);
std::u16string DecodeElementName(std::string_view file_name);

}  // namespace ertkit
