// One open compound file: its element tree, the mode it was opened in, its
// share lock, and the commit that writes it.
#pragma once

#include <filesystem>
#include <memory>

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
};

}  // namespace cfb
