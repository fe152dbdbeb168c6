// The exact layout of a compound file apart from its stream contents: the
// header, the allocation tables, the directory, the slack behind each stream
// and whatever unused sectors hold. With it a folder of unchanged streams
// packs back into the very bytes of the original file, whoever wrote it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ertkit {

using ElementKey = std::vector<std::u16string>;  // names from the root down

struct FileLayout {
  uint64_t file_size = 0;
  std::vector<std::pair<uint64_t, std::string>> runs;  // offset, bytes: all but stream content
};

struct ElementContent {
  bool storage = false;
  std::string bytes;                   // streams
  std::array<uint8_t, 16> clsid = {};  // storages
};
using ElementContents = std::map<ElementKey, ElementContent>;

// The layout of `file` whose elements, as the compound-file library read
// them, are `elements`; nothing when the file's structure cannot be followed
// here or the layout would not give back the file byte for byte.
std::optional<FileLayout> TakeLayout(std::string_view file, const ElementContents& elements);

// The file for elements that match the layout exactly (the same elements,
// kinds and stream sizes), or nothing.
std::optional<std::string> ApplyLayout(const FileLayout& layout, const ElementContents& elements);

std::string SerializeLayout(const FileLayout& layout);
std::optional<FileLayout> ParseLayout(std::string_view bytes);

}  // namespace ertkit
