/*
 * Builds the element tree from a reader's directory entries and brings content into memory on
 * demand. BuildNodes makes only an unloaded root; LoadChildren then lists one storage at a time,
 * and LoadNode fetches one stream's bytes. Until a node is loaded its content is reached through
 * its source, and loading drops that source. The lookups are binary searches, so children must
 * stay in CompareNames order. Walks over whole subtrees keep their own list of pending nodes
 * instead of recursing.
 */
#include "container/cfb/node.h"

#include <algorithm>
#include <cstring>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"
#include "container/cfb/names.h"

namespace cfb {

Node::~Node() {
  // Children that only this tree holds are taken apart here, level by
  // level, so that no destructor runs inside another.
  std::vector<NodePtr> pending = children.Take();
  while (!pending.empty()) {
    NodePtr last = std::move(pending.back());
    pending.pop_back();
    // A count of 1 means this list holds the last reference, so the node dies at the end of this
    // pass, with its children already taken out. A node that something else still holds keeps its
    // subtree.
    if (last.use_count() == 1) {
      for (NodePtr& child : last->children.Take()) pending.push_back(std::move(child));
    }
  }
}

// Nodes without stamps share one zero value, so a reference taken here before the first
// edit_stamps does not show what is set later.
const Stamps& Node::stamps() const {
  static const Stamps kNone;
  return stamps_ ? *stamps_ : kNone;
}

Stamps& Node::edit_stamps() {
  if (!stamps_) stamps_ = std::make_unique<Stamps>();
  return *stamps_;
}

void Node::set_stamps(const Stamps& stamps) {
  // Zero stamps free the allocation, which ends the life of references obtained from edit_stamps.
  if (stamps == Stamps{}) {
    stamps_.reset();
  } else {
    edit_stamps() = stamps;
  }
}

// The range must lie within the stream, as the copy from memory does not check it. A zero count
// returns early because an empty stream's data() is null.
HRESULT ReadNode(const Node& node, uint64_t offset, void* buffer, size_t count) {
  if (count == 0) return S_OK;
  if (node.loaded) {
    std::memcpy(buffer, node.data.data() + offset, count);
    return S_OK;
  }
  return node.source.reader->ReadStream(node.source.entry, offset, buffer, count);
}

// A failure leaves the node as it was, still unloaded and with its source, so the call can be
// repeated.
HRESULT LoadNode(Node& node) {
  if (node.loaded) return S_OK;
  // A damaged size fails here, before memory is taken for it.
  HRESULT check = node.source.reader->CheckStream(node.source.entry);
  if (Failed(check)) return check;
  std::string data(static_cast<size_t>(node.size), '\0');
  HRESULT hr = ReadNode(node, 0, data.data(), data.size());
  if (Failed(hr)) return hr;
  // The node changes only after the read has succeeded: ReadNode needs loaded to be false and the
  // source in place to reach the reader.
  node.data = std::move(data);
  node.loaded = true;
  node.source = {};
  return S_OK;
}

// The copy starts with no open handles and not detached, whatever the original's state. Unloaded
// parts stay unloaded and share the reader, while bytes already in memory are duplicated.
NodePtr DeepCopy(const Node& node) {
  auto copy = std::make_shared<Node>();
  // Iterative, so that a deep tree cannot exhaust the stack.
  std::vector<std::pair<const Node*, Node*>> pending = {{&node, copy.get()}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    to->name = from->name;
    to->type = from->type;
    to->set_stamps(from->stamps());
    to->size = from->size;
    to->source = from->source;
    to->loaded = from->loaded;
    to->data = from->data;
    to->children.reserve(from->children.size());
    for (const NodePtr& child : from->children) {
      // Each child gets its place here, in the original order, so the copy stays sorted although
      // the pending nodes are filled last first. The raw pointers hold because the lists own the
      // nodes through shared pointers.
      to->children.push_back(std::make_shared<Node>());
      pending.push_back({child.get(), to->children.back().get()});
    }
  }
  return copy;
}

void Detach(Node& node) {
  std::vector<Node*> pending = {&node};
  while (!pending.empty()) {
    Node* current = pending.back();
    pending.pop_back();
    current->detached = true;
    for (const NodePtr& child : current->children) pending.push_back(child.get());
  }
}

namespace {

// Fills node from directory entry id of reader.
void FromEntry(const std::shared_ptr<Reader>& reader, uint32_t id, Node* node) {
  // Entry 0 is taken as the root by its number, without regard to the type it records.
  const DirEntry& entry = id == 0 ? reader->root() : reader->entry(id);
  node->name = entry.name;
  node->type = id == 0                             ? STGTY_ROOT
               : entry.type == format::kTypeStream ? STGTY_STREAM
                                                   : STGTY_STORAGE;
  node->set_stamps({entry.clsid, entry.state_bits, entry.created, entry.modified});
  if (node->type == STGTY_STREAM) {
    node->size = entry.size;
    // An empty stream has nothing to fetch, so it counts as loaded and holds no reference to the
    // reader. Storages start unloaded even when they turn out to have no children.
    node->loaded = entry.size == 0;
  } else {
    node->loaded = false;
  }
  if (!node->loaded) node->source = {reader, id};
}

}  // namespace

NodePtr BuildNodes(const std::shared_ptr<Reader>& reader) {
  auto root = std::make_shared<Node>();
  FromEntry(reader, 0, root.get());
  return root;
}

// Must come before changes to the child list: a loaded storage returns at once, which keeps later
// insertions and removals from being overwritten. If the listing fails, the storage stays
// unloaded.
HRESULT LoadChildren(Node& storage) {
  if (storage.loaded) return S_OK;
  const std::shared_ptr<Reader> reader = storage.source.reader;
  const std::vector<uint32_t>* ids = nullptr;
  HRESULT hr = reader->Children(storage.source.entry, &ids);
  if (Failed(hr)) return hr;
  storage.children.clear();
  storage.children.reserve(ids->size());
  for (uint32_t id : *ids) {
    auto child = std::make_shared<Node>();
    FromEntry(reader, id, child.get());
    storage.children.push_back(std::move(child));
  }
  storage.loaded = true;
  storage.source = {};
  return S_OK;
}

// The storage must still be unloaded, since LoadChildren clears the source and leaves no reader to
// ask.
HRESULT ListSource(const Node& storage, const std::vector<uint32_t>** ids) {
  return storage.source.reader->Children(storage.source.entry, ids);
}

uint32_t FindInSource(const Node& storage, const std::vector<uint32_t>& ids,
                      std::u16string_view name) {
  const Reader& reader = *storage.source.reader;
  auto it = std::lower_bound(
      ids.begin(), ids.end(), name,
      [&](uint32_t id, std::u16string_view key) { return CompareNames(reader.name(id), key) < 0; });
  // The search gives the first name not below the one sought, which may be a different name or the
  // end, so equality is tested separately.
  return it != ids.end() && SameName(reader.name(*it), name) ? *it : kNoSource;
}

// Each call makes a separate node that is not added to the storage, so two calls for one id share
// neither handle count nor detached mark.
NodePtr MakeFromSource(const Node& storage, uint32_t id) {
  auto child = std::make_shared<Node>();
  FromEntry(storage.source.reader, id, child.get());
  return child;
}

// Also gives the place to insert at: among "A" and "CC", the name "B" yields 1, and a name above
// both yields 2.
size_t LowerBound(const Node& storage, std::u16string_view name) {
  auto it = std::lower_bound(storage.children.begin(), storage.children.end(), name,
                             [](const NodePtr& child, std::u16string_view key) {
                               return CompareNames(child->name, key) < 0;
                             });
  return static_cast<size_t>(it - storage.children.begin());
}

NodePtr FindChild(const Node& storage, std::u16string_view name) {
  const size_t at = LowerBound(storage, name);
  if (at < storage.children.size() && SameName(storage.children[at]->name, name)) {
    return storage.children[at];
  }
  return nullptr;
}

// Duplicates are not detected: a second child of the same name would land before the first and
// hide it from FindChild.
void InsertChild(Node& storage, NodePtr child) {
  const size_t at = LowerBound(storage, child->name);
  storage.children.insert(at, std::move(child));
}

// An absent name changes nothing. Only the list's reference goes: a handle may still hold the
// node, and marking it stale is Detach's work.
void RemoveChild(Node& storage, std::u16string_view name) {
  const size_t at = LowerBound(storage, name);
  if (at < storage.children.size() && SameName(storage.children[at]->name, name)) {
    storage.children.erase(at);
  }
}

}  // namespace cfb
