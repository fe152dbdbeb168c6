// One open compound file: its element tree, the mode it was opened in, its
// share lock, and the commit that writes it.
#pragma once

#include <filesystem>
#include <memory>
#include <unordered_map>

#include "container/cfb/node.h"
#include "container/cfb/os.h"
#include "container/cfb/reader.h"

namespace cfb {

class ILockBytes;

struct Document {
  std::filesystem::path path;
  bool writable = false;
  bool transacted = false;
  uint16_t major_version = 3;
  os::Access access = os::Access::kRead;
  os::Share share = os::Share::kDenyNone;
  os::ShareLock lock;
  std::shared_ptr<Reader> reader;  // null for a file created empty
  // The file a commit replaces: the one opened, or what the name held when
  // the file was created (exists = false: nothing); then the last commit's.
  os::FileIdentity replaces;
  // Set for a compound file on a memory block: commits write the block, and
  // no file or lock is touched.
  std::shared_ptr<ILockBytes> memory;
  NodePtr root;
  bool dirty = false;
  bool released = false;

  // A file opened for reading only: the elements made one at a time from
  // its listings (ListSource), by entry id, so that one element opened
  // twice is one node (its open handles are counted once).
  NodePtr ElementFromSource(const Node& storage, uint32_t id);

  // Writes the whole tree as a new compact file (atomically) when it has
  // changed; with keep_open, the streams are then read from the new file;
  // flush = false skips the flush to disk.
  HRESULT Commit(bool keep_open = true, bool flush = true);
  HRESULT CommitToMemory(bool keep_open);
  // The root's last handle is gone: a direct-mode file with changes is
  // written; then every handle of this file answers STG_E_REVERTED.
  void ReleaseRoot();
  // Drops uncommitted changes (transacted mode).
  void Revert();

 private:
  std::unordered_map<uint32_t, std::weak_ptr<Node>> from_source_;
  size_t from_source_kept_ = 0;  // entries after the last sweep of dead ones
};

}  // namespace cfb
