// StgOpenStorage and StgCreateDocfile: modes, permissions, share locks.
#include <system_error>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"
#include "container/cfb/handles.h"
#include "container/cfb/lock_bytes.h"

namespace cfb {
namespace {

constexpr uint32_t kKnownModes = kAccessMask | kShareMask | STGM_CREATE | STGM_TRANSACTED |
                                 STGM_PRIORITY | 0x04000000 /* STGM_DELETEONRELEASE */;

HRESULT ParseMode(uint32_t mode, Document* doc) {
  if (mode & ~kKnownModes) return STG_E_INVALIDFLAG;
  const uint32_t access = mode & kAccessMask;
  if (access == kAccessMask) return STG_E_INVALIDFLAG;
  doc->writable = access != STGM_READ;
  doc->access = doc->writable ? os::Access::kReadWrite : os::Access::kRead;
  doc->transacted = (mode & STGM_TRANSACTED) != 0;
  if ((mode & STGM_PRIORITY) && doc->writable) return STG_E_INVALIDFLAG;
  switch (mode & kShareMask) {
    case STGM_SHARE_EXCLUSIVE:
    case STGM_SHARE_DENY_READ:
      doc->share = os::Share::kDenyAll;
      break;
    case STGM_SHARE_DENY_WRITE:
      doc->share = os::Share::kDenyWrite;
      break;
    case STGM_SHARE_DENY_NONE:
      doc->share = os::Share::kDenyNone;
      break;
    default:
      // No share flag: a writer keeps other writers out; a reader shares.
      doc->share = doc->writable ? os::Share::kDenyWrite : os::Share::kDenyNone;
      break;
  }
  return S_OK;
}

bool Exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// The root's children are listed at the open; a file opened for reading
// only keeps them in the file's listing (see ReadsFromSource).
void ListAtOpen(Document& doc) {
  if (doc.writable) {
    (void)LoadChildren(*doc.root);
  } else {
    const std::vector<uint32_t>* ids = nullptr;
    (void)ListSource(*doc.root, &ids);
  }
}

}  // namespace

HRESULT StgOpenStorage(const std::filesystem::path& file, uint32_t mode, StoragePtr* out) {
  auto doc = std::make_shared<Document>();
  doc->path = file;
  HRESULT hr = ParseMode(mode, doc.get());
  if (Failed(hr)) return hr;
  if (!Exists(file)) return Fault(STG_E_FILENOTFOUND, "the file does not exist");
  // A pipe, a socket or a device is never opened: an open could wait for a
  // writer, or act on the device.
  os::FileFacts facts;
  if (Succeeded(os::Inspect(file, &facts)) && !facts.regular) {
    return Fault(STG_E_FILENOTFOUND, "not a regular file");
  }
  if (doc->writable && Failed(hr = os::CheckWritable(file))) return hr;
  if (Failed(hr = doc->lock.Acquire(file, doc->access, doc->share))) return hr;
  std::shared_ptr<Reader> reader;
  if (Failed(hr = Reader::Open(file, &reader))) return hr;
  // The sector size decides the version a rewrite keeps (a damaged header
  // may give another number).
  doc->major_version = reader->sector_shift() == 12 ? 4 : 3;
  doc->root = BuildNodes(reader);
  // The root's children are listed now; a fault in its directory tree does
  // not fail the open (as on the platform) but every call that needs the
  // listing, which then reports it.
  ListAtOpen(*doc);
  doc->replaces = reader->identity();
  doc->reader = std::move(reader);
  *out = std::make_shared<StorageHandle>(doc, doc->root, doc->writable, true, nullptr);
  return S_OK;
}

HRESULT StgCreateDocfile(const std::filesystem::path& file, uint32_t mode, StoragePtr* out) {
  auto doc = std::make_shared<Document>();
  doc->path = file;
  HRESULT hr = ParseMode(mode, doc.get());
  if (Failed(hr)) return hr;
  if (!doc->writable) return STG_E_INVALIDFLAG;
  if (Exists(file)) {
    if (!(mode & STGM_CREATE)) return Fault(STG_E_FILEALREADYEXISTS, "the file already exists");
    if (Failed(hr = os::CheckWritable(file))) return hr;
    // Refused while another open holds the file it would replace.
    os::ShareLock probe;
    if (Failed(hr = probe.Acquire(file, doc->access, doc->share))) return hr;
  }
  // The commit replaces what the name holds now, and nothing another
  // program saves there in the meantime.
  if (Failed(hr = os::IdentityAt(os::ReplacedFile(file), &doc->replaces))) return hr;
  doc->root = std::make_shared<Node>();
  doc->root->type = STGTY_ROOT;
  doc->root->name = u"Root Entry";
  doc->dirty = true;
  // The file is written at the first commit or at the release: writing an
  // empty compound file now would cost a second flush to disk for nothing.
  // A folder that cannot take the file still fails here.
  if (Failed(hr = os::CheckFolderWritable(file))) return hr;
  *out = std::make_shared<StorageHandle>(doc, doc->root, true, true, nullptr);
  return S_OK;
}

std::shared_ptr<ILockBytes> ILockBytes::OnMemory(std::filesystem::path name) {
  return std::shared_ptr<ILockBytes>(new ILockBytes(std::move(name)));
}

namespace {

// A document on the memory block, with its mode parsed.
HRESULT MemoryDocument(const LockBytesPtr& bytes, uint32_t mode, std::shared_ptr<Document>* out) {
  if (!bytes) return STG_E_INVALIDPOINTER;
  auto doc = std::make_shared<Document>();
  doc->path = bytes->Name();
  doc->memory = bytes;
  const HRESULT hr = ParseMode(mode, doc.get());
  if (Failed(hr)) return hr;
  *out = std::move(doc);
  return S_OK;
}

}  // namespace

HRESULT StgCreateDocfileOnILockBytes(const LockBytesPtr& bytes, uint32_t mode, StoragePtr* out) {
  std::shared_ptr<Document> doc;
  HRESULT hr = MemoryDocument(bytes, mode, &doc);
  if (Failed(hr)) return hr;
  if (!doc->writable) return STG_E_INVALIDFLAG;
  if (!bytes->Bytes().empty() && !(mode & STGM_CREATE)) {
    return Fault(STG_E_FILEALREADYEXISTS, "the memory block already holds a file");
  }
  doc->root = std::make_shared<Node>();
  doc->root->type = STGTY_ROOT;
  doc->root->name = u"Root Entry";
  doc->dirty = true;
  *out = std::make_shared<StorageHandle>(doc, doc->root, true, true, nullptr);
  return S_OK;
}

HRESULT StgOpenStorageOnILockBytes(const LockBytesPtr& bytes, uint32_t mode, StoragePtr* out) {
  std::shared_ptr<Document> doc;
  HRESULT hr = MemoryDocument(bytes, mode, &doc);
  if (Failed(hr)) return hr;
  std::shared_ptr<Reader> reader;
  if (Failed(hr = Reader::OpenOn(doc->path, os::File::OnMemory(bytes->Shared()), &reader))) {
    return hr;
  }
  doc->major_version = reader->sector_shift() == 12 ? 4 : 3;
  doc->root = BuildNodes(reader);
  ListAtOpen(*doc);  // a fault shows at the calls that need the listing
  doc->reader = std::move(reader);
  *out = std::make_shared<StorageHandle>(doc, doc->root, doc->writable, true, nullptr);
  return S_OK;
}

}  // namespace cfb
