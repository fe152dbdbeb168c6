// A compound file with a directory of any number of entries, written byte by
// byte without our library (so that making a million entries takes a second):
// the files a crafted or runaway writer could leave, for the tests of memory
// and time on large directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace ert_test {

// A version-3 file whose root holds "Dialog Stream" (a dialog bound to no
// metadata), "Main MetaData Stream" (the bytes given, up to a megabyte) and
// `empty_streams` empty streams "Element 0000000" on (names of name_units
// units, 15 to 31), in one balanced red-black sibling tree. The directory
// takes 128 bytes per entry; the rest of the file is the metadata and a few
// sectors.
void WriteManyEntriesFile(const std::filesystem::path& file, uint32_t empty_streams,
                          std::string_view metadata, uint32_t name_units = 15);

}  // namespace ert_test
