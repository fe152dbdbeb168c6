// File names of a source tree, made from the configuration's identifiers.
// An identifier keeps its letters; what a file system here or on Windows
// cannot hold, and the few signs the tree gives a meaning of its own, are
// written as %XX (UTF-8 bytes): < > : " / \ | ? * % ~ , { } @, control
// characters, a leading dot, a trailing dot or space, and the first letter of
// a Windows device name (CON, NUL, COM1, ...). An empty identifier is "%".
// Names that two entries of one folder would share, letter case aside, get
// ~2, ~3, ... in the order they are met.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace ertkit {

std::string SourceFileName(std::string_view identifier);

// Whether a folder's name is the file name of `identifier`, perhaps numbered.
bool NamesIdentifier(std::string_view folder_name, std::string_view identifier);

// The names given out in one folder.
class FolderNames {
 public:
  // `name` + `extension` as it is, or with the number between the two when
  // the folder holds it already.
  std::string Take(const std::string& name, const std::string& extension = "");

 private:
  std::map<std::string, int> taken_;  // by lower-case name: how many
};

}  // namespace ertkit

namespace ertkit {

// The names given out in every folder of one tree, by the folder's path.
class TreeNames {
 public:
  // The path of a new entry named `name` (numbered as needed) in `folder`
  // ("" for the top).
  std::string Child(const std::string& folder, const std::string& name,
                    const std::string& extension = "");

 private:
  std::map<std::string, FolderNames> folders_;
};

}  // namespace ertkit
