// A compound file as a source tree named by the configuration's objects, and
// back. The elements of a 1Cv7.MD go where their object is: a storage named
// <Kind>_Number<id> into the folder of the object (or form) with that id,
// WorkBook as Форма, the metadata stream split by objects
// (metadata_split.h); an .ert's elements stay at the top. Each stream is one
// file: its readable text (UTF-8, LF) as <name>.txt when the text gives back
// the very bytes, else its bytes under a name that says what they are
// (.mxl tables, .bmp pictures, .bin). Anything the names do not cover keeps
// its element name (Прочее/ for the storages of a 1Cv7.MD).
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ertkit/element_tree.h"
#include "tools/ertkit/source_manifest.h"

namespace ertkit {

struct SourceFile {
  std::string path;  // from the top of the tree, '/' between names
  std::string_view bytes;
};

struct SourcePlan {
  SourceManifest manifest;
  std::vector<SourceFile> files;  // the record and the kept bytes included
  std::deque<std::string> made;   // the bytes of files not taken from the tree as they are
};

// The plan's files may point into the tree: it must outlive them.
SourcePlan PlanSource(const ElementTree& tree);

}  // namespace ertkit
