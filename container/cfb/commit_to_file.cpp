/*
 * Lets a caller holding only an IStorage write, measure or identify the document behind it. Each
 * entry point first gets the Document through RootDocument and stops with STG_E_INVALIDPARAMETER
 * if there is none. Writing and measuring share WriteCompoundFile, with a file or a counting
 * callback as its target; the other two answer from the document's reader.
 */
#include "container/cfb/commit_to_file.h"

#include <algorithm>

#include "container/cfb/fault.h"
#include "container/cfb/handles.h"
#include "container/cfb/writer.h"

namespace cfb {
namespace {

// The document of a live root handle of this library, or null.
Document* RootDocument(IStorage& root) {
  // The cast gives null for an IStorage of another implementation, which is then refused instead
  // of being misread as a handle.
  auto* handle = dynamic_cast<StorageHandle*>(&root);
  if (!handle || !handle->is_root()) return nullptr;
  Document* doc = handle->document().get();
  return doc && !doc->released ? doc : nullptr;
}

}  // namespace

HRESULT WriteCommitTo(IStorage& root, os::File& file) {
  Document* doc = RootDocument(root);
  if (!doc) return Fault(STG_E_INVALIDPARAMETER, "not an open root storage");
  if (!doc->writable) return STG_E_ACCESSDENIED;
  return WriteCompoundFile(*doc->root, doc->major_version, file);
}

HRESULT MeasureCommit(IStorage& root, uint64_t* size) {
  Document* doc = RootDocument(root);
  if (!doc) return Fault(STG_E_INVALIDPARAMETER, "not an open root storage");
  if (!doc->writable) return STG_E_ACCESSDENIED;
  uint64_t end = 0;
  const HRESULT hr = WriteCompoundFile(*doc->root, doc->major_version,
                                       [&end](uint64_t offset, const uint8_t*, size_t count) {
                                         // The furthest end is kept, not a sum, so the order of
                                         // writes does not matter: 512 bytes at 1024, then 512 at
                                         // 0, give 1536.
                                         end = std::max(end, offset + count);
                                         return S_OK;
                                       });
  // On failure the caller's *size is left as it was.
  if (Succeeded(hr)) *size = end;
  return hr;
}

HRESULT OpenedFileSize(IStorage& root, uint64_t* size) {
  Document* doc = RootDocument(root);
  if (!doc) return Fault(STG_E_INVALIDPARAMETER, "not an open root storage");
  if (!doc->reader) return Fault(STG_E_INVALIDPARAMETER, "the root was not opened from a file");
  *size = doc->reader->file_size();
  return S_OK;
}

HRESULT OpenedFileIdentity(IStorage& root, os::FileIdentity* identity) {
  Document* doc = RootDocument(root);
  if (!doc) return Fault(STG_E_INVALIDPARAMETER, "not an open root storage");
  if (!doc->reader) return Fault(STG_E_INVALIDPARAMETER, "the root was not opened from a file");
  *identity = doc->reader->identity();
  return S_OK;
}

}  // namespace cfb
