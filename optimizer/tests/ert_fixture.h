// Test fixtures for the optimizer: external report files written with our
// compound-file writer, read back element by element, and scratch folders.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace ostrina_test {

namespace fs = std::filesystem;

// Every stream of a compound file by its path ("Dialog Stream",
// "Picture/__Picture.0000001A"); a storage is "<path>/" with an empty value,
// so that empty storages count too.
using ElementTree = std::map<std::string, std::string>;

// A dialog line with a masked field of type B: the file needs its metadata.
inline constexpr const char* kBoundDialog =
    "{\"Dialog\",\"1\"},\r\n"
    "{\"ПолеВвода\",\"BMASKED\",\"Поле1\",\"B\",\"0\"},\r\n";
// Masked fields of types D and N only: no metadata needed.
inline constexpr const char* kUnboundDialog =
    "{\"Dialog\",\"1\"},\r\n"
    "{\"ПолеВвода\",\"BMASKED\",\"Дата\",\"D\",\"0\"},\r\n"
    "{\"ПолеВвода\",\"BMASKED\",\"Число\",\"N\",\"0\"},\r\n";

// A full metadata stream of some size: a length prefix, text and a zero byte.
std::string BigMetaData(size_t size);

// The elements of an .ert as the exporter writes them, with a picture.
ElementTree ErtElements(const std::string& dialog, const std::string& metadata);

// Writes the tree as a new compound file (storages for the '/' parts).
void WriteCompoundFile(const fs::path& file, const ElementTree& elements);
// Reads every element back; fails the test (ADD_FAILURE) and returns {} when
// the file cannot be opened or read.
ElementTree ReadCompoundFile(const fs::path& file);

// The elements with "Main MetaData Stream" set to the built-in 1120 bytes.
ElementTree Optimized(ElementTree elements);

std::string ReadBytes(const fs::path& file);
void WriteBytes(const fs::path& file, const std::string& bytes);

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  // The folder as the optimizer takes it: with a trailing '/'.
  std::string folder() const { return path_.string() + "/"; }

 private:
  fs::path path_;
};

}  // namespace ostrina_test
