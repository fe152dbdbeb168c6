// A whole compound file in memory: every element under its path of names,
// the streams' bytes and the storages' class ids.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "container/cfb/cfb.h"
#include "tools/ertkit/file_layout.h"

namespace ertkit {

struct ElementTree {
  std::array<uint8_t, 16> root_clsid = {};
  ElementContents elements;
  std::vector<ElementKey> listing;  // depth first, each storage in listing order
};

// The children of a storage in listing order; raises container::Error.
std::vector<cfb::STATSTG> ListChildren(cfb::IStorage& storage);
// The same, to be taken one at a time (Next until it answers S_FALSE).
cfb::EnumPtr ListingOf(cfb::IStorage& storage);

// Reads every element; raises container::Error naming the file and element.
ElementTree ReadElementTree(const std::filesystem::path& file);
// The root of the file opened for reading, for a walk that reads its
// elements one by one; raises container::Error.
cfb::StoragePtr OpenElementTree(const std::filesystem::path& file);

// Writes the tree as a new compact compound file (an existing one is
// replaced atomically); raises container::Error.
void WriteElementTree(const ElementTree& tree, const std::filesystem::path& file);

// The path of names joined by '/', in UTF-8, for messages and listings.
std::string KeyText(const ElementKey& key);

}  // namespace ertkit
