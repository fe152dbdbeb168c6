/*
 * Reads, writes, seeks and resizes one stream through a position kept in the handle, while size
 * and bytes belong to the node. A read asks ReadNode for just the bytes wanted. A change first
 * calls LoadNode, then edits node_->data, and must leave node_->size equal to its length and the
 * document marked dirty.
 */
#include <algorithm>
#include <cstring>

#include "container/cfb/fault.h"
#include "container/cfb/handles.h"

namespace cfb {
namespace {

// Streams are held in memory while written; beyond this a 32-bit size field
// of a version 3 file could not hold them anyway.
constexpr uint64_t kMaxStreamSize = 0x7FFFFFFF;

}  // namespace

StreamHandle::StreamHandle(std::shared_ptr<Document> doc, NodePtr node, bool writable, PathPtr path)
    : doc_(std::move(doc)), node_(std::move(node)), writable_(writable), path_(std::move(path)) {
  ++node_->open_handles;
}

StreamHandle::~StreamHandle() { --node_->open_handles; }

HRESULT StreamHandle::Alive() const {
  return doc_->released || node_->detached ? STG_E_REVERTED : S_OK;
}

HRESULT StreamHandle::Read(void* buffer, uint32_t count, uint32_t* read) {
  if (read) *read = 0;
  HRESULT hr = Alive();
  if (Failed(hr)) return hr;
  // Also keeps the unsigned subtraction below from wrapping. With size 10 and position 8, a read
  // of 5 gives 2 bytes and S_OK; the caller sees the end only through *read.
  if (position_ >= node_->size) return S_OK;
  const uint64_t n = std::min<uint64_t>(count, node_->size - position_);
  hr = ReadNode(*node_, position_, buffer, static_cast<size_t>(n));
  if (Failed(hr)) return hr;
  // Moved only after success, so a failed read can be repeated from the same place.
  position_ += n;
  if (read) *read = static_cast<uint32_t>(n);
  return S_OK;
}

HRESULT StreamHandle::Write(const void* buffer, uint32_t count, uint32_t* written) {
  if (written) *written = 0;
  HRESULT hr = Alive();
  if (Failed(hr)) return hr;
  if (!writable_) return STG_E_ACCESSDENIED;
  // An empty write does not extend the stream, even with the position past its end.
  if (count == 0) return S_OK;
  if (position_ + count > kMaxStreamSize) return STG_E_MEDIUMFULL;
  // The old contents must be in memory before the edit, or the bytes around the written range
  // would be missing.
  if (Failed(hr = LoadNode(*node_))) return hr;
  const uint64_t end = position_ + count;
  std::string& data = node_->data.edit();
  if (position_ == data.size()) {
    // Writing at the end (the usual case): no zero fill before the copy.
    data.append(static_cast<const char*>(buffer), count);
  } else {
    // With 4 bytes held and 3 written at position 6, the data grows to 9 and bytes 4 and 5 are
    // zero.
    if (end > data.size()) data.resize(static_cast<size_t>(end), '\0');
    std::memcpy(data.data() + position_, buffer, count);
  }
  node_->size = data.size();
  position_ = end;
  doc_->dirty = true;
  if (written) *written = count;
  return S_OK;
}

// The position may go past the end without changing the size; a later write fills the gap.
HRESULT StreamHandle::Seek(int64_t offset, uint32_t origin, uint64_t* new_position) {
  HRESULT hr = Alive();
  if (Failed(hr)) return hr;
  int64_t base = 0;
  switch (origin) {
    case STREAM_SEEK_SET:
      break;
    case STREAM_SEEK_CUR:
      base = static_cast<int64_t>(position_);
      break;
    case STREAM_SEEK_END:
      base = static_cast<int64_t>(node_->size);
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  if (offset < 0 && -offset > base) return STG_E_INVALIDFUNCTION;
  position_ = static_cast<uint64_t>(base + offset);
  if (new_position) *new_position = position_;
  return S_OK;
}

// The position stays put, so after shrinking it may lie past the end.
HRESULT StreamHandle::SetSize(uint64_t size) {
  HRESULT hr = Alive();
  if (Failed(hr)) return hr;
  if (!writable_) return STG_E_ACCESSDENIED;
  if (size > kMaxStreamSize) return STG_E_MEDIUMFULL;
  // Tested before loading, so an unchanged size neither loads the contents nor marks the document
  // dirty.
  if (size == node_->size) return S_OK;
  if (Failed(hr = LoadNode(*node_))) return hr;
  node_->data.edit().resize(static_cast<size_t>(size), '\0');
  node_->size = size;
  doc_->dirty = true;
  return S_OK;
}

HRESULT StreamHandle::Stat(STATSTG* out) {
  HRESULT hr = Alive();
  if (Failed(hr)) return hr;
  *out = STATSTG{node_->name.str(), STGTY_STREAM, node_->size, CLSID{}};
  return S_OK;
}

}  // namespace cfb
