// The originals that `ertkit optimize --backup DIR` keeps: each file under
// DIR at its path relative to the tree, written and flushed before the file
// is replaced, never over an existing backup; and the record that lets
// `ertkit restore` tell whether an optimized file changed since the run.
//
// The record DIR/ertkit-backup.log holds one line per step, each flushed:
//   kept<TAB>path          the original is safe in DIR
//   optimized<TAB>path<TAB>size<TAB>crc32   the file as the run left it
//   restored<TAB>path      put back by restore
// (paths relative to the tree in the portable form of backup_path.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "optimizer/core/skip_reason.h"

namespace ostrina {

inline constexpr char kBackupLog[] = "ertkit-backup.log";

class BackupStore {
 public:
  // tree with its trailing '/', as the run lists its files.
  BackupStore(const std::filesystem::path& tree, std::filesystem::path dir);

  // Keeps the original of path before it is replaced: "" or why it could
  // not be kept (the file must then stay as it is). The first copy into a
  // folder of DIR removes there what killed runs left of their copies.
  std::string Keep(const std::filesystem::path& path);
  // Records the file as the run left it (after a rewrite).
  void Optimized(const std::filesystem::path& path);
  std::filesystem::path BackupOf(const std::filesystem::path& path) const;

 private:
  // The path below the tree; empty for a path outside it.
  std::filesystem::path Relative(const std::filesystem::path& path) const;
  std::string tree_;  // UTF-8
  std::filesystem::path dir_;
  std::set<std::filesystem::path> tidied_;  // folders of DIR cleared of stale temporaries
};

// Keeps the original of path in backups: nothing, or the reason that the
// file must stay as it is (its line in the log).
std::optional<SkipReason> KeepOriginal(BackupStore& backups, const std::filesystem::path& path);

// Whether a backup folder lies at or below the tree (the next run would
// search the copies).
bool BackupInsideTree(const std::filesystem::path& backup, const std::filesystem::path& tree);

// What the record says of each file, by its record path (backup_path.h; a
// '\' read as '/').
struct BackupRecord {
  bool kept = false;
  std::optional<std::pair<uint64_t, uint32_t>> optimized;  // size, crc32
  bool restored = false;
};
// Raises container::Error when DIR holds no record (or one that is not a
// regular file: a link, a FIFO).
std::map<std::string, BackupRecord> ReadBackupLog(const std::filesystem::path& dir);

// Size and CRC-32 of a file's bytes, read in pieces; nothing when it is no
// regular file or cannot be read, and then *why says so. A FIFO or a device
// is never waited on.
using Checksum = std::pair<uint64_t, uint32_t>;
std::optional<Checksum> FileChecksum(const std::filesystem::path& file, std::string* why = nullptr);

}  // namespace ostrina
