// Durable replacement of many files with one flush for all of them. Each new
// content goes to a temporary file beside its target; Commit flushes every
// temporary to the disk together, then renames each over its target in the
// order they were added, then flushes each folder once. A file is therefore
// at every moment either its old content or its complete new one: a
// temporary is renamed only after its bytes are on the disk, and a rename
// is atomic. Killed before the renames, the old files stay; the
// temporaries left behind (".cfb-group-XXXXXX.tmp", locked while their
// writer lives) are removed by RemoveStale.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "container/cfb/os.h"

namespace cfb::os {

class GroupCommit {
 public:
  GroupCommit() = default;
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;
  // Temporaries not yet committed are removed.
  ~GroupCommit();

  // Writes bytes into a new temporary beside path. Refuses a target that may
  // not be written (STG_E_ACCESSDENIED) or that another open holds
  // (STG_E_SHAREVIOLATION), as the library's own replace does. On failure
  // nothing is left behind and the earlier additions stay pending.
  HRESULT Add(const std::filesystem::path& path, std::string_view bytes);

  // Removes from `folder` the temporaries of writers that ended before their
  // commit: only files of this naming, owned by this user, that no live
  // writer holds locked.
  static void RemoveStale(const std::filesystem::path& folder);

  // A new content for an existing file, written into a temporary of this
  // naming but not yet part of a group: Prepare may run on any thread, Add
  // then takes it in.
  // The temporary is removed with this object unless Add took it.
  struct Prepared {
    Prepared() = default;
    Prepared(Prepared&& other) noexcept;
    Prepared& operator=(Prepared&& other) noexcept;
    ~Prepared();

    std::filesystem::path target;
    std::filesystem::path temp;
    File file;
    uint64_t size = 0;  // of the new content, from the written file
  };
  // Replaces the existing file path as the library's own rewrite does:
  // fill writes the content; the temporary lies beside the file that path
  // names (for a symbolic link, its target in the target's folder, so that
  // the link stays) and gets that file's owner, group and mode. A file with
  // several hard links is refused (STG_E_ACCESSDENIED): a rename would
  // split them. On failure nothing is left behind.
  static HRESULT Prepare(const std::filesystem::path& path,
                         const std::function<HRESULT(File&)>& fill, Prepared* out);
  void Add(Prepared prepared);

  size_t Pending() const { return pending_.size(); }
  uint64_t PendingBytes() const { return pending_bytes_; }

  // Flushes, renames and flushes the folders. On failure *failed names the
  // target that failed: the ones added before it are in place, it and the
  // later ones keep their old content. Nothing stays pending either way.
  HRESULT Commit(std::filesystem::path* failed);

  // Removes every pending temporary: the targets keep their old content.
  void Abandon();

 private:
  struct Temporary {
    std::filesystem::path target;
    std::filesystem::path temp;
    File file;
  };
  std::vector<Temporary> pending_;
  uint64_t pending_bytes_ = 0;
};

}  // namespace cfb::os
