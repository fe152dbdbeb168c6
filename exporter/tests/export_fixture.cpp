/*
 * Cross-checks a compound file by comparing the tree olefile reads with the one from
 * ReadCompoundFile; without olefile it only prints a note and the test goes on.
 */
#include "exporter/tests/export_fixture.h"

#include <gtest/gtest.h>

#include <iostream>

namespace karvel::testing {

void ExpectOlefileAgrees(const std::filesystem::path& file) {
  bool available = false;
  const ElementTree theirs = ReadTreeWithOlefile(file, &available);
  if (!available) {
    std::cerr << "olefile not available: " << file << " not cross-read\n";
    return;
  }
  // Two empty trees would compare equal, so emptiness is a failure of its own.
  EXPECT_FALSE(theirs.empty()) << file;
  EXPECT_EQ(theirs, ReadCompoundFile(file)) << file << ": olefile reads another tree";
}

}  // namespace karvel::testing
