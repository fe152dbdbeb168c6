// Element trees (element_tree.h) read from and written to compound files
// through our library, for the tests that build files or check them whole.
#pragma once

#include <filesystem>

#include "container/cfb/cfb.h"
#include "tests/support/element_tree.h"

namespace ert_test {

// Every element of the file, each storage's children in listing order,
// depth first. Fails the test (ADD_FAILURE) and returns what it read when
// the file or one of its elements cannot be read.
ElementTree ReadCompoundFile(const std::filesystem::path& file);

// Creates the tree's elements in a storage, by path, so a storage comes
// before what it holds; a storage that a path passes through and the tree
// does not list is made too. Fails the test on the first call that fails.
void WriteIntoStorage(cfb::IStorage& root, const ElementTree& tree);

// A new compound file (replacing the one there) that holds the tree.
void WriteCompoundFile(const std::filesystem::path& file, const ElementTree& tree);

}  // namespace ert_test
