#include "container/cfb/document.h"

#include "container/cfb/fault.h"
#include "container/cfb/lock_bytes.h"
#include "container/cfb/writer.h"

namespace cfb {
namespace {

// After a commit the streams are read from the new file, which holds the
// same tree: the old file's content is no longer needed in memory. Only the
// part of the new file's directory that the live tree has loaded is read.
void Rebind(Node& live, Node& fresh) {
  std::vector<std::pair<Node*, Node*>> pending = {{&live, &fresh}};
  while (!pending.empty()) {
    auto [to, from] = pending.back();
    pending.pop_back();
    if (to->type == STGTY_STREAM) {
      if (from->type == STGTY_STREAM && from->size == to->size) {
        to->source = from->source;
        to->loaded = from->loaded;
        if (!to->loaded) to->data.clear();
      }
      continue;
    }
    if (from->type == STGTY_STREAM) continue;
    if (!to->loaded) {
      if (!from->loaded) to->source = from->source;
      continue;
    }
    if (Failed(LoadChildren(*from))) continue;  // the old sources stay: still readable
    if (to->children.size() != from->children.size()) continue;
    for (size_t i = 0; i < to->children.size(); ++i) {
      if (to->children[i]->name == from->children[i]->name) {
        pending.push_back({to->children[i].get(), from->children[i].get()});
      }
    }
  }
}

}  // namespace

HRESULT Document::Commit(bool keep_open, bool flush) {
  if (!writable || !dirty) return S_OK;
  if (memory) return CommitToMemory(keep_open);
  os::FileIdentity landed;
  HRESULT hr = os::ReplaceFile(
      path, replaces,
      [this](os::File& file) { return WriteCompoundFile(*root, major_version, file); }, flush,
      &landed);
  if (Failed(hr)) return hr;
  replaces = landed;
  dirty = false;
  if (!keep_open) return S_OK;
  // The lock belonged to the replaced file; hold it on the new one.
  lock.Release();
  (void)lock.Acquire(path, access, share);  // only another program racing us can fail it
  std::shared_ptr<Reader> fresh;
  if (Succeeded(Reader::Open(path, &fresh))) {
    reader = fresh;
    Rebind(*root, *BuildNodes(fresh));
  }
  return S_OK;
}

HRESULT Document::CommitToMemory(bool keep_open) {
  // A new block, so that the streams still read from the old one (the tree
  // being written among them) stay readable while it is written.
  auto bytes = std::make_shared<std::string>();
  os::File file = os::File::OnMemory(bytes);
  HRESULT hr = WriteCompoundFile(*root, major_version, file);
  if (Failed(hr)) return hr;
  memory->Replace(bytes);
  dirty = false;
  if (!keep_open) return S_OK;
  std::shared_ptr<Reader> fresh;
  if (Succeeded(Reader::OpenOn(path, os::File::OnMemory(bytes), &fresh))) {
    reader = fresh;
    Rebind(*root, *BuildNodes(fresh));
  }
  return S_OK;
}

void Document::ReleaseRoot() {
  if (writable && !transacted) (void)Commit(false);  // a release has no way to report a failure
  released = true;
  lock.Release();
  if (root) Detach(*root);
  root.reset();
  reader.reset();
}

NodePtr Document::ElementFromSource(const Node& storage, uint32_t id) {
  std::weak_ptr<Node>& known = from_source_[id];
  if (NodePtr node = known.lock()) return node;
  NodePtr node = MakeFromSource(storage, id);
  known = node;
  // Elements no longer open are swept out now and then: the table stays
  // as large as what is open, not as what has been opened.
  if (from_source_.size() > 2 * from_source_kept_ + 64) {
    std::erase_if(from_source_, [](const auto& item) { return item.second.expired(); });
    from_source_kept_ = from_source_.size();
  }
  return node;
}

void Document::Revert() {
  for (const NodePtr& child : root->children) Detach(*child);
  root->children.clear();
  for (auto& [id, made] : from_source_) {
    if (NodePtr node = made.lock()) Detach(*node);
  }
  from_source_.clear();
  if (reader) {
    // Listed again from the file when next needed.
    root->edit_stamps().clsid = reader->root().clsid;
    root->loaded = false;
    root->source = {reader, 0};
  } else {
    root->edit_stamps().clsid = CLSID{};
    root->loaded = true;
  }
  dirty = false;
}

}  // namespace cfb
