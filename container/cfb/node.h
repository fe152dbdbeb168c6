// The element tree of an open compound file, held in memory as far as it
// has been needed. A stream's content stays in the file it came from
// (Source) until it is written to; a storage's children are listed from its
// source when first needed. Copies of an element share that source, so
// copying a storage tree reads nothing until the destination is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/cfb/reader.h"

namespace cfb {

struct Source {
  std::shared_ptr<Reader> reader;
  uint32_t entry = 0;
};

struct Node {
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Iterative: a tree nested as deep as a file says must not exhaust the stack.
  ~Node();

  std::u16string name;
  uint32_t type = STGTY_STREAM;  // STGTY_STORAGE, STGTY_STREAM or STGTY_ROOT
  CLSID clsid;
  uint32_t state_bits = 0;
  uint64_t created = 0, modified = 0;

  // The content (a stream's bytes, a storage's children) is in `source`
  // while `loaded` is false.
  Source source;
  bool loaded = true;

  // Streams.
  uint64_t size = 0;
  std::string data;

  // Storages: children in comparison order, once loaded (LoadChildren).
  std::vector<std::shared_ptr<Node>> children;

  int open_handles = 0;   // live handles on this element
  bool detached = false;  // destroyed, replaced or reverted: handles are stale
};

using NodePtr = std::shared_ptr<Node>;

// Reads [offset, offset + count) of a stream, from memory or its source.
HRESULT ReadNode(const Node& node, uint64_t offset, void* buffer, size_t count);
// Brings a stream's content into memory (before it is changed).
HRESULT LoadNode(Node& node);
// Lists a storage's children from its source, once; the status of a fault
// in its directory tree otherwise.
HRESULT LoadChildren(Node& storage);
// A copy of the element and everything below it; sources are shared.
NodePtr DeepCopy(const Node& node);
// Marks the element and everything below it (as far as loaded) as stale.
void Detach(Node& node);
// The root of a file as read; its children are listed when first needed.
NodePtr BuildNodes(const std::shared_ptr<Reader>& reader);

// Children lookup in comparison order (case-insensitive), on a storage
// whose children are loaded.
size_t LowerBound(const Node& storage, std::u16string_view name);
NodePtr FindChild(const Node& storage, std::u16string_view name);
void InsertChild(Node& storage, NodePtr child);  // name must be free
void RemoveChild(Node& storage, std::u16string_view name);

}  // namespace cfb
