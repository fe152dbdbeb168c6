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

// The same from a compound file's bytes in memory; `file` names it in messages.
ElementTree ReadElementTree(std::string bytes, const std::filesystem::path& file);

// The tree as the bytes of a new compact compound file, made in memory;
// raises container::Error naming `file` (the file they are meant for) and
// the element.
std::string BuildCompoundFile(const ElementTree& tree, const std::filesystem::path& file);

// Writes the tree as a new compact compound file: built whole in memory, then
// put in place by the atomic replacement, so that a failure leaves an
// existing file as it was; raises container::Error.
void WriteElementTree(const ElementTree& tree, const std::filesystem::path& file);

// Puts bytes in place as the whole new content of file through the atomic
// replacement, after removing the temporaries that killed runs left beside
// it; raises container::Error.
void ReplaceWholeFile(const std::filesystem::path& file, const std::string& bytes);

// Whether two trees hold the same elements: names, kinds, stream bytes and
// the class ids of the root and of every storage.
bool SameElements(const ElementTree& a, const ElementTree& b);

// The path of names joined by '/', in UTF-8, for messages and listings.
std::string KeyText(const ElementKey& key);

}  // namespace ertkit
