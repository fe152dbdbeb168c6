#include "container/cfb/document.h"

#include "container/cfb/fault.h"
#include "container/cfb/writer.h"

namespace cfb {

HRESULT Document::Commit(bool keep_open, bool flush) {
  if (!writable || !dirty) return S_OK;
  HRESULT hr = os::ReplaceFile(
      path, [this](os::File& file) { return WriteCompoundFile(*root, major_version, file); },
      flush);
  if (Failed(hr)) return hr;
  dirty = false;
  if (!keep_open) return S_OK;
  // The lock belonged to the replaced file; hold it on the new one.
  lock.Release();
  (void)lock.Acquire(path, access, share);  // only another program racing us can fail it
  // Streams not in memory go on reading the replaced file through the
  // reader's open descriptor, which still holds the same bytes; reading the
  // new file back now would cost a second open of every file written.
  // A revert needs the committed tree and reads the new file then.
  reader_outdated = true;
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

HRESULT Document::Revert() {
  if (reader_outdated) {
    std::shared_ptr<Reader> committed;
    HRESULT hr = Reader::Open(path, &committed);
    if (Failed(hr)) return hr;
    reader = std::move(committed);
    reader_outdated = false;
  }
  NodePtr fresh;
  if (reader) {
    fresh = BuildNodes(reader);
  } else {
    fresh = std::make_shared<Node>();
    fresh->type = STGTY_ROOT;
    fresh->name = u"Root Entry";
  }
  for (const NodePtr& child : root->children) Detach(*child);
  root->children = std::move(fresh->children);
  root->clsid = fresh->clsid;
  dirty = false;
  return S_OK;
}

}  // namespace cfb
