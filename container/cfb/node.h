// The element tree of an open compound file, held in memory as far as it
// has been needed. A stream's content stays in the file it came from
// (Source) until it is written to; a storage's children are listed from its
// source when first needed. Copies of an element share that source, so
// copying a storage tree reads nothing until the destination is written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/cfb/reader.h"

namespace cfb {

struct Source {
  std::shared_ptr<Reader> reader;
  uint32_t entry = 0;
};

// An element's name, held inline (at most the 32 units a directory entry
// stores): a file of a million elements takes no string of its own for each.
class ElementName {
 public:
  static constexpr size_t kMaxUnits = 32;

  ElementName() = default;
  ElementName(std::u16string_view name) { *this = name; }  // NOLINT: implicit by design
  ElementName& operator=(std::u16string_view name) {
    length_ = static_cast<uint8_t>(std::min(name.size(), kMaxUnits));
    std::copy(name.begin(), name.begin() + length_, units_);
    return *this;
  }
  operator std::u16string_view() const { return view(); }  // NOLINT: implicit by design
  std::u16string_view view() const { return {units_, length_}; }
  std::u16string str() const { return std::u16string(view()); }
  size_t size() const { return length_; }
  friend bool operator==(const ElementName& a, const ElementName& b) {
    return a.view() == b.view();
  }

 private:
  char16_t units_[kMaxUnits];
  uint8_t length_ = 0;
};

// What most elements leave zero: kept apart, made only when set.
struct Stamps {
  CLSID clsid;
  uint32_t state_bits = 0;
  uint64_t created = 0, modified = 0;
  bool operator==(const Stamps&) const = default;
};

// A stream's bytes in memory: one pointer while it has none, as most
// elements of a file read from disk have.
class LoadedBytes {
 public:
  LoadedBytes() = default;
  LoadedBytes(const LoadedBytes& other) { *this = other; }
  LoadedBytes& operator=(const LoadedBytes& other) {
    if (this != &other)
      bytes_ = other.bytes_ ? std::make_unique<std::string>(*other.bytes_) : nullptr;
    return *this;
  }
  LoadedBytes& operator=(std::string bytes) {
    bytes_ = bytes.empty() ? nullptr : std::make_unique<std::string>(std::move(bytes));
    return *this;
  }
  size_t size() const { return bytes_ ? bytes_->size() : 0; }
  const char* data() const { return bytes_ ? bytes_->data() : nullptr; }
  std::string str() const { return bytes_ ? *bytes_ : std::string(); }
  // The bytes to change in place.
  std::string& edit() {
    if (!bytes_) bytes_ = std::make_unique<std::string>();
    return *bytes_;
  }
  void clear() { bytes_.reset(); }

 private:
  std::unique_ptr<std::string> bytes_;
};

struct Node;
using NodePtr = std::shared_ptr<Node>;

// A storage's children: one pointer while there are none, as for every
// stream.
class ChildList {
 public:
  using const_iterator = std::vector<NodePtr>::const_iterator;

  size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }
  const NodePtr& operator[](size_t i) const { return (*list_)[i]; }
  const NodePtr& back() const { return list_->back(); }
  const_iterator begin() const { return list_ ? list_->cbegin() : Empty().cbegin(); }
  const_iterator end() const { return list_ ? list_->cend() : Empty().cend(); }

  void reserve(size_t count) { Edit().reserve(count); }
  void push_back(NodePtr child) { Edit().push_back(std::move(child)); }
  void insert(size_t at, NodePtr child) {
    Edit().insert(list_->begin() + static_cast<std::ptrdiff_t>(at), std::move(child));
  }
  void erase(size_t at) { list_->erase(list_->begin() + static_cast<std::ptrdiff_t>(at)); }
  void clear() { list_.reset(); }
  // Hands the children over, leaving none.
  std::vector<NodePtr> Take() {
    std::vector<NodePtr> taken = list_ ? std::move(*list_) : std::vector<NodePtr>();
    list_.reset();
    return taken;
  }

 private:
  static const std::vector<NodePtr>& Empty() {
    static const std::vector<NodePtr> kEmpty;
    return kEmpty;
  }
  std::vector<NodePtr>& Edit() {
    if (!list_) list_ = std::make_unique<std::vector<NodePtr>>();
    return *list_;
  }
  std::unique_ptr<std::vector<NodePtr>> list_;
};

struct Node {
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Iterative: a tree nested as deep as a file says must not exhaust the stack.
  ~Node();

  ElementName name;
  // The content (a stream's bytes, a storage's children) is in `source`
  // while `loaded` is false.
  bool loaded = true;
  bool detached = false;         // destroyed, replaced or reverted: handles are stale
  uint32_t type = STGTY_STREAM;  // STGTY_STORAGE, STGTY_STREAM or STGTY_ROOT
  int open_handles = 0;          // live handles on this element
  Source source;

  // Streams.
  uint64_t size = 0;
  LoadedBytes data;

  // Storages: children in comparison order, once loaded (LoadChildren).
  ChildList children;

  // Class id, state bits and times.
  const Stamps& stamps() const;
  Stamps& edit_stamps();
  void set_stamps(const Stamps& stamps);

 private:
  std::unique_ptr<Stamps> stamps_;
};

// Reads [offset, offset + count) of a stream, from memory or its source.
HRESULT ReadNode(const Node& node, uint64_t offset, void* buffer, size_t count);
// Brings a stream's content into memory (before it is changed).
HRESULT LoadNode(Node& node);
// Lists a storage's children from its source, once; the status of a fault
// in its directory tree otherwise.
HRESULT LoadChildren(Node& storage);

// For a file that is only read, a storage's children need not all become
// elements (a directory of a million entries would take hundreds of
// megabytes): these find them in the source's listing, a storage not yet
// loaded, and make one element at a time.
// The entry ids of the children, in comparison order, or the fault.
HRESULT ListSource(const Node& storage, const std::vector<uint32_t>** ids);
// The id of the child `name` (case-insensitive) among ids, or kNoSource.
inline constexpr uint32_t kNoSource = 0xFFFFFFFF;
uint32_t FindInSource(const Node& storage, const std::vector<uint32_t>& ids,
                      std::u16string_view name);
// The element of entry id of the storage's source, as LoadChildren makes it.
NodePtr MakeFromSource(const Node& storage, uint32_t id);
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
