/*
 * Opens, creates, lists, copies, moves and deletes the elements of a storage, working on a tree of
 * nodes that handles share through the Document. A call first checks Alive, or Writable where it
 * changes the handle's own storage, and only then touches the tree. While the document is
 * read-only and a storage's children are not loaded, lookups and listings come from the reader's
 * listing; otherwise LoadChildren must run before the children are used. Changes stay in the tree,
 * marked by doc_->dirty, until Commit on the root handle passes them to the Document.
 */
#include <vector>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"
#include "container/cfb/handles.h"
#include "container/cfb/names.h"

namespace cfb {
namespace {

// The access bits form one value, not separate flags: write-only and read-write both differ from
// STGM_READ, so both count as writing.
bool WantsWrite(uint32_t mode) { return (mode & kAccessMask) != STGM_READ; }

// Lists the children a storage had when the enumeration began: a pointer
// each (a listing of STATSTG copies would take several times the memory
// of a large directory).
class Enumerator : public IEnumSTATSTG {
 public:
  explicit Enumerator(std::vector<NodePtr> items) : items_(std::move(items)) {}
  HRESULT Next(STATSTG* out) override {
    if (next_ >= items_.size()) return S_FALSE;
    const Node& child = *items_[next_];
    items_[next_++].reset();  // passed: no longer held here
    const bool stream = child.type == STGTY_STREAM;
    *out = STATSTG{child.name.str(), stream ? STGTY_STREAM : STGTY_STORAGE, stream ? child.size : 0,
                   child.stamps().clsid};
    return S_OK;
  }

 private:
  std::vector<NodePtr> items_;
  size_t next_ = 0;
};

// Lists the children of a storage of a file opened for reading only from
// the file's own listing: nothing is made of them.
class SourceEnumerator : public IEnumSTATSTG {
 public:
  SourceEnumerator(std::shared_ptr<Reader> reader, const std::vector<uint32_t>* ids)
      : reader_(std::move(reader)), ids_(ids) {}
  HRESULT Next(STATSTG* out) override {
    if (next_ >= ids_->size()) return S_FALSE;
    const DirEntry entry = reader_->entry((*ids_)[next_++]);
    // An entry of any type other than stream is reported as a storage, with size 0.
    const bool stream = entry.type == format::kTypeStream;
    *out = STATSTG{entry.name, stream ? STGTY_STREAM : STGTY_STORAGE, stream ? entry.size : 0,
                   entry.clsid};
    return S_OK;
  }

 private:
  std::shared_ptr<Reader> reader_;  // owns the listing
  const std::vector<uint32_t>* ids_;
  size_t next_ = 0;
};

// Copies every child of `from` into `to`: same-named storages merge, any
// other same-named element is replaced. Children are listed only where two
// storages merge; copied subtrees keep their sources.
HRESULT MergeInto(Node& from, Node& to) {
  // An explicit stack instead of recursion, so deeply nested storages cannot exhaust the call
  // stack.
  std::vector<std::pair<Node*, Node*>> pending = {{&from, &to}};
  while (!pending.empty()) {
    auto [source, dest] = pending.back();
    pending.pop_back();
    HRESULT hr = LoadChildren(*source);
    if (Succeeded(hr)) hr = LoadChildren(*dest);
    if (Failed(hr)) return hr;
    for (const NodePtr& child : source->children) {
      NodePtr existing = FindChild(*dest, child->name);
      // With a storage "A" holding x in the source and a storage "A" holding y in the destination,
      // A is kept, takes the source's class id and is queued, ending with both x and y. If either
      // "A" is a stream, the destination's one is dropped and a copy of the source's goes in.
      if (existing && existing->type != STGTY_STREAM && child->type != STGTY_STREAM) {
        existing->edit_stamps().clsid = child->stamps().clsid;
        pending.push_back({child.get(), existing.get()});
        continue;
      }
      if (existing) {
        Detach(*existing);
        RemoveChild(*dest, child->name);
      }
      InsertChild(*dest, DeepCopy(*child));
    }
  }
  return S_OK;
}

}  // namespace

StorageHandle::StorageHandle(std::shared_ptr<Document> doc, NodePtr node, bool writable,
                             bool is_root, PathPtr path)
    : doc_(std::move(doc)),
      node_(std::move(node)),
      writable_(writable),
      is_root_(is_root),
      path_(std::move(path)) {
  // OpenChild and PrepareCreate read this count to refuse an element that is in use, so the
  // destructor must take back exactly what is added here.
  ++node_->open_handles;
}

StorageHandle::~StorageHandle() {
  --node_->open_handles;
  // Other handles still hold doc_ after this; they learn of the release through Alive.
  if (is_root_ && !doc_->released) doc_->ReleaseRoot();
}

// A handle may outlive its element. The node stays in memory because the handle owns a share of
// it, but calls on it end here with STG_E_REVERTED.
HRESULT StorageHandle::Alive() const {
  return doc_->released || node_->detached ? STG_E_REVERTED : S_OK;
}

HRESULT StorageHandle::Writable() const {
  HRESULT hr = Alive();
  if (Failed(hr)) return hr;
  return writable_ ? S_OK : STG_E_ACCESSDENIED;
}

PathLink::~PathLink() {
  // Links that only this one holds are released one after another, not
  // inside each other.
  std::shared_ptr<const PathLink> up = std::move(const_cast<PathLink*>(this)->parent);
  // Stops at the first link that another path still shares: that one and all above it must stay
  // linked.
  while (up && up.use_count() == 1) {
    // The parent is moved out before the old link dies, so that link's own destructor finds no
    // parent and does not recurse.
    up = std::move(const_cast<PathLink*>(up.get())->parent);
  }
}

// Links lead from the element upwards, so the names are gathered first and joined in reverse: c,
// b, a becomes "a/b/c". A null path gives an empty text.
std::string PathText(const PathPtr& path) {
  std::vector<const std::u16string*> names;
  for (const PathLink* link = path.get(); link; link = link->parent.get()) {
    names.push_back(&link->name);
  }
  std::string text;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!text.empty()) text += '/';
    text += NameToUtf8(**it);
  }
  return text;
}

PathPtr StorageHandle::ChildPath(std::u16string_view name) const {
  // Made non-const, so that ~PathLink may take the parent link out of it.
  return std::make_shared<PathLink>(PathLink{path_, std::u16string(name)});
}

// True only while nothing can change the children and no nodes were loaded for them. Once a
// storage is loaded, its nodes are used instead. OpenStorage also asks this about a child, hence
// the parameter.
bool StorageHandle::ReadsFromSource(const Node& storage) const {
  return !doc_->writable && !storage.loaded;
}

// A missing name is not an error here: the result is S_OK with a null *out, which callers must
// test.
HRESULT StorageHandle::FindChildNode(std::u16string_view name, NodePtr* out) {
  out->reset();
  if (ReadsFromSource(*node_)) {
    const std::vector<uint32_t>* ids = nullptr;
    HRESULT hr = ListSource(*node_, &ids);
    if (Failed(hr)) return hr;
    const uint32_t id = FindInSource(*node_, *ids, name);
    if (id != kNoSource) *out = doc_->ElementFromSource(*node_, id);
    return S_OK;
  }
  HRESULT hr = LoadChildren(*node_);
  if (Failed(hr)) return hr;
  *out = FindChild(*node_, name);
  return S_OK;
}

// The order of the checks decides the error: a missing name gives STG_E_FILENOTFOUND even if write
// access would have been refused too.
HRESULT StorageHandle::OpenChild(std::u16string_view name, uint32_t mode, uint32_t type,
                                 NodePtr* out) {
  HRESULT hr = Alive();
  if (Failed(hr)) return hr;
  // Elements inside a file are opened share-exclusive, as the platform
  // demands; a transacted child is treated as a direct one.
  if ((mode & kShareMask) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
  NodePtr child;
  if (Failed(hr = FindChildNode(name, &child))) return hr;
  // An element of the other kind counts as missing, so opening a stream as a storage also gives
  // STG_E_FILENOTFOUND.
  if (!child || (child->type == STGTY_STREAM) != (type == STGTY_STREAM)) {
    return STG_E_FILENOTFOUND;
  }
  // A child handle never gets more access than the handle it is opened through.
  if (WantsWrite(mode) && !writable_) return STG_E_ACCESSDENIED;
  // One handle at a time, readers included: a second open fails until the first handle is
  // destroyed.
  if (child->open_handles > 0) return STG_E_ACCESSDENIED;
  *out = std::move(child);
  return S_OK;
}

HRESULT StorageHandle::OpenStorage(std::u16string_view name, uint32_t mode, StoragePtr* out) {
  NodePtr child;
  HRESULT hr = OpenChild(name, mode, STGTY_STORAGE, &child);
  if (Failed(hr)) return hr;
  // Its children are listed now, so that a fault in them is the open's.
  if (ReadsFromSource(*child)) {
    const std::vector<uint32_t>* ids = nullptr;
    if (Failed(hr = ListSource(*child, &ids))) return hr;
  } else if (Failed(hr = LoadChildren(*child))) {
    return hr;
  }
  *out =
      std::make_shared<StorageHandle>(doc_, child, WantsWrite(mode), false, ChildPath(child->name));
  return S_OK;
}

// The handle's path takes the name stored in the node, not the caller's spelling. No contents are
// read yet.
HRESULT StorageHandle::OpenStream(std::u16string_view name, uint32_t mode, StreamPtr* out) {
  NodePtr child;
  HRESULT hr = OpenChild(name, mode, STGTY_STREAM, &child);
  if (Failed(hr)) return hr;
  *out = std::make_shared<StreamHandle>(doc_, child, WantsWrite(mode), ChildPath(child->name));
  return S_OK;
}

// On S_OK the name is free and the children of node_ are loaded, which CreateChild relies on. With
// STGM_CREATE an existing element of either kind gives way, a storage together with all it holds.
HRESULT StorageHandle::PrepareCreate(std::u16string_view name, uint32_t mode) {
  HRESULT hr = Writable();
  if (Failed(hr)) return hr;
  if ((mode & kShareMask) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
  if (!WantsWrite(mode)) return STG_E_INVALIDFLAG;
  if (!IsValidNewName(name)) return STG_E_INVALIDNAME;
  if (Failed(hr = LoadChildren(*node_))) return hr;
  NodePtr existing = FindChild(*node_, name);
  if (!existing) return S_OK;
  if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
  if (existing->open_handles > 0) return STG_E_ACCESSDENIED;
  // The dirty mark is left to CreateChild, which sets it once the new node is in place.
  Detach(*existing);
  RemoveChild(*node_, name);
  return S_OK;
}

HRESULT StorageHandle::CreateChild(std::u16string_view name, uint32_t mode, uint32_t type,
                                   NodePtr* out) {
  HRESULT hr = PrepareCreate(name, mode);
  if (Failed(hr)) return hr;
  auto child = std::make_shared<Node>();
  child->name = name;
  child->type = type;
  InsertChild(*node_, child);
  doc_->dirty = true;
  *out = std::move(child);
  return S_OK;
}

// PrepareCreate refuses a mode without write access, so the handle is made writable without
// looking at the mode again.
HRESULT StorageHandle::CreateStream(std::u16string_view name, uint32_t mode, StreamPtr* out) {
  NodePtr child;
  HRESULT hr = CreateChild(name, mode, STGTY_STREAM, &child);
  if (Failed(hr)) return hr;
  *out = std::make_shared<StreamHandle>(doc_, child, true, ChildPath(name));
  return S_OK;
}

HRESULT StorageHandle::CreateStorage(std::u16string_view name, uint32_t mode, StoragePtr* out) {
  NodePtr child;
  HRESULT hr = CreateChild(name, mode, STGTY_STORAGE, &child);
  if (Failed(hr)) return hr;
  *out = std::make_shared<StorageHandle>(doc_, child, true, false, ChildPath(name));
  return S_OK;
}

// Unlike PrepareCreate, this does not refuse an element with open handles; their calls are stopped
// by the detached test in Alive.
HRESULT StorageHandle::DestroyElement(std::u16string_view name) {
  HRESULT hr = Writable();
  if (Failed(hr)) return hr;
  if (Failed(hr = LoadChildren(*node_))) return hr;
  NodePtr child = FindChild(*node_, name);
  if (!child) return STG_E_FILENOTFOUND;
  Detach(*child);
  RemoveChild(*node_, name);
  doc_->dirty = true;
  return S_OK;
}

// A listing taken from nodes copies the pointers, so elements created or removed meanwhile do not
// shift it. The source listing is only pointed to, and the enumerator shares the reader to keep
// it.
HRESULT StorageHandle::EnumElements(EnumPtr* out) {
  HRESULT hr = Alive();
  if (Failed(hr)) return hr;
  if (ReadsFromSource(*node_)) {
    const std::vector<uint32_t>* ids = nullptr;
    if (Failed(hr = ListSource(*node_, &ids))) return hr;
    *out = std::make_shared<SourceEnumerator>(node_->source.reader, ids);
    return S_OK;
  }
  if (Failed(hr = LoadChildren(*node_))) return hr;
  *out = std::make_shared<Enumerator>(
      std::vector<NodePtr>(node_->children.begin(), node_->children.end()));
  return S_OK;
}

HRESULT StorageHandle::CopyTo(IStorage& dest) {
  HRESULT hr = Alive();
  if (Failed(hr)) return hr;
  // Nodes are merged directly, so the destination must be a StorageHandle; it may belong to
  // another document.
  auto* target = dynamic_cast<StorageHandle*>(&dest);
  if (!target) return STG_E_INVALIDPARAMETER;
  if (Failed(hr = target->Writable())) return hr;
  // From a snapshot, so that copying into one's own descendant ends.
  const NodePtr snapshot = DeepCopy(*node_);
  hr = MergeInto(*snapshot, *target->node_);
  target->doc_->dirty = true;  // a failed merge may have copied a part
  if (Failed(hr)) return hr;
  // MergeInto sets the class id of nested storages only; that of the top one is set here, after
  // the merge has succeeded.
  target->node_->edit_stamps().clsid = node_->stamps().clsid;
  return S_OK;
}

// Every check comes before the first change, so a refused call leaves both storages as they were.
// Unlike CopyTo, nothing is merged or replaced: a taken new_name fails, even when it is the
// element's own name in the same storage.
HRESULT StorageHandle::MoveElementTo(std::u16string_view name, IStorage& dest,
                                     std::u16string_view new_name, uint32_t flags) {
  HRESULT hr = Alive();
  if (Failed(hr)) return hr;
  auto* target = dynamic_cast<StorageHandle*>(&dest);
  if (!target) return STG_E_INVALIDPARAMETER;
  if (flags != STGMOVE_COPY && flags != STGMOVE_MOVE) return STG_E_INVALIDFLAG;
  NodePtr child;
  if (Failed(hr = FindChildNode(name, &child))) return hr;
  if (!child) return STG_E_FILENOTFOUND;
  if (Failed(hr = target->Writable())) return hr;
  // A copy needs no write access to the source; only a move does.
  if (flags == STGMOVE_MOVE && Failed(hr = Writable())) return hr;
  if (!IsValidNewName(new_name)) return STG_E_INVALIDNAME;
  if (Failed(hr = LoadChildren(*target->node_))) return hr;
  if (FindChild(*target->node_, new_name)) return STG_E_FILEALREADYEXISTS;
  NodePtr copy = DeepCopy(*child);
  copy->name = new_name;
  InsertChild(*target->node_, std::move(copy));
  target->doc_->dirty = true;
  if (flags == STGMOVE_MOVE) {
    Detach(*child);
    RemoveChild(*node_, name);
    doc_->dirty = true;
  }
  return S_OK;
}

// On a storage other than the root this succeeds without writing: its changes are already in the
// shared tree and wait for the root's Commit.
HRESULT StorageHandle::Commit(uint32_t flags) {
  HRESULT hr = Alive();
  if (Failed(hr)) return hr;
  const bool flush = (flags & STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE) == 0;
  return is_root_ ? doc_->Commit(/*keep_open=*/true, flush) : S_OK;
}

// Does nothing, yet returns S_OK, on a child storage or when the document is not transacted.
HRESULT StorageHandle::Revert() {
  HRESULT hr = Alive();
  if (Failed(hr)) return hr;
  if (is_root_ && doc_->transacted) doc_->Revert();
  return S_OK;
}

HRESULT StorageHandle::Stat(STATSTG* out) {
  HRESULT hr = Alive();
  if (Failed(hr)) return hr;
  *out =
      STATSTG{node_->name.str(), is_root_ ? STGTY_ROOT : STGTY_STORAGE, 0, node_->stamps().clsid};
  return S_OK;
}

HRESULT StorageHandle::SetClass(const CLSID& clsid) {
  HRESULT hr = Writable();
  if (Failed(hr)) return hr;
  node_->edit_stamps().clsid = clsid;
  doc_->dirty = true;
  return S_OK;
}

}  // namespace cfb
