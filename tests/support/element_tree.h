// The elements of a compound file by their paths, for comparing whole files.
#pragma once

#include <map>
#include <string>

namespace ert_test {

// Every stream by its path ("Dialog Stream", "Picture/__Picture.0000001A")
// with its bytes; a storage is "<path>/" with an empty value, so that empty
// storages count too. Listing order is not kept: where it matters, a test
// reads the tree as TreeNodes (olefile.h) in order.
using ElementTree = std::map<std::string, std::string>;

}  // namespace ert_test
