// Names taken from a metadata file (entry names, picture element names) that
// become file names in the export folder. A name that could leave the folder
// or that the file system would read as something else is refused.
#pragma once

#include <string_view>

namespace karvel {

// True when `name` (Windows-1251) can be used as one file name directly inside
// a folder: not empty, not "." or "..", no path separator ('/' or '\\'), no
// drive colon, no control character (codes below 32 and 127); on Windows
// also none of < > " | ? * and no device name (NUL, com1).
bool IsSafeFileName(std::string_view name);

}  // namespace karvel
