// Which entries of a folder pack takes as elements. No element's file name
// starts with a dot (the unpacker escapes one), so a hidden entry (.git,
// .gitignore, .DS_Store) is never an element. In a folder of unpack --text a
// file or folder that the manifest does not list is a new element only when
// the user clearly made one: not an editor's backup (*~, *.bak, *.orig,
// *.rej, *.swp, *.swo, #*#), not a file the system or a project keeps there
// (Thumbs.db, ehthumbs.db, desktop.ini, *.md, README*, LICENSE*), and a name
// a compound file can hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ertkit {

bool IsHiddenName(std::string_view file_name);

// Why a file name not in the manifest is taken for no new element (an
// editor's backup, a system file, a note); nothing when it may be one.
std::optional<std::string> WhyNoNewElement(std::string_view file_name);

// Why the element name that a file name stands for (after unescaping)
// cannot be a compound file's element name; nothing when it can.
std::optional<std::string> WhyNoElementName(std::string_view file_name);

}  // namespace ertkit
