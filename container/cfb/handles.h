// The IStorage and IStream handles: a document, an element of its tree and
// the rights this handle was opened with.
#pragma once

#include <memory>
#include <string>

#include "container/cfb/cfb.h"
#include "container/cfb/document.h"

namespace cfb {

// The two parts of an STGM_* mode: the access (STGM_READ, STGM_WRITE,
// STGM_READWRITE) and the sharing (STGM_SHARE_*).
inline constexpr uint32_t kAccessMask = 0x3;
inline constexpr uint32_t kShareMask = 0x70;

// Where a handle's element lies: its name and its parent's link, up to the
// root (null). Each handle adds one name, so open handles down a deep tree
// cost memory linear in its depth; the path text is made only when asked.
struct PathLink {
  std::shared_ptr<const PathLink> parent;
  std::u16string name;
  ~PathLink();  // iterative, like Node's
};
using PathPtr = std::shared_ptr<const PathLink>;

// "a/b/c", UTF-8; "" for the root.
std::string PathText(const PathPtr& path);

class StorageHandle : public IStorage {
 public:
  StorageHandle(std::shared_ptr<Document> doc, NodePtr node, bool writable, bool is_root,
                PathPtr path);
  ~StorageHandle() override;

  HRESULT OpenStorage(std::u16string_view name, uint32_t mode, StoragePtr* out) override;
  HRESULT OpenStream(std::u16string_view name, uint32_t mode, StreamPtr* out) override;
  HRESULT CreateStream(std::u16string_view name, uint32_t mode, StreamPtr* out) override;
  HRESULT CreateStorage(std::u16string_view name, uint32_t mode, StoragePtr* out) override;
  HRESULT DestroyElement(std::u16string_view name) override;
  HRESULT EnumElements(EnumPtr* out) override;
  HRESULT CopyTo(IStorage& dest) override;
  HRESULT MoveElementTo(std::u16string_view name, IStorage& dest, std::u16string_view new_name,
                        uint32_t flags) override;
  HRESULT Commit(uint32_t flags) override;
  HRESULT Revert() override;
  HRESULT Stat(STATSTG* out) override;
  HRESULT SetClass(const CLSID& clsid) override;
  const std::filesystem::path& FilePath() const override { return doc_->path; }
  std::string ElementPath() const override { return PathText(path_); }

  bool is_root() const { return is_root_; }
  const std::shared_ptr<Document>& document() const { return doc_; }

 private:
  HRESULT Alive() const;
  HRESULT Writable() const;
  PathPtr ChildPath(std::u16string_view name) const;
  // Whether a storage of this file is read from its source's listing, its
  // children never made into elements all at once: a file opened for
  // reading only, a storage not yet loaded.
  bool ReadsFromSource(const Node& storage) const;
  // The child `name` (null when there is none), or the listing's fault.
  HRESULT FindChildNode(std::u16string_view name, NodePtr* out);
  // Finds a child to open: checks kind, rights and share-exclusive use.
  HRESULT OpenChild(std::u16string_view name, uint32_t mode, uint32_t type, NodePtr* out);
  // Makes room for a new child `name` (replacing it with STGM_CREATE).
  HRESULT PrepareCreate(std::u16string_view name, uint32_t mode);
  // A new empty child of the given type, after PrepareCreate's checks.
  HRESULT CreateChild(std::u16string_view name, uint32_t mode, uint32_t type, NodePtr* out);

  std::shared_ptr<Document> doc_;
  NodePtr node_;
  bool writable_;
  bool is_root_;
  PathPtr path_;
};

class StreamHandle : public IStream {
 public:
  StreamHandle(std::shared_ptr<Document> doc, NodePtr node, bool writable, PathPtr path);
  ~StreamHandle() override;

  HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override;
  HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override;
  HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* new_position) override;
  HRESULT SetSize(uint64_t size) override;
  HRESULT Stat(STATSTG* out) override;
  const std::filesystem::path& FilePath() const override { return doc_->path; }
  std::string ElementPath() const override { return PathText(path_); }

 private:
  HRESULT Alive() const;

  std::shared_ptr<Document> doc_;
  NodePtr node_;
  bool writable_;
  PathPtr path_;
  uint64_t position_ = 0;
};

}  // namespace cfb
