// The tree of a compound file as Python's olefile reads it: a second,
// independent reader of the format to hold our files against.
#pragma once

#include <filesystem>

#include "tests/support/element_tree.h"

namespace ert_test {

// The tree read by /usr/bin/python3 olefile; empty and `available` false
// when olefile cannot be run. A file olefile cannot read fails the test.
ElementTree ReadTreeWithOlefile(const std::filesystem::path& file, bool* available);

}  // namespace ert_test
