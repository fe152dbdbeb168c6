// The originals that `ertkit optimize --backup DIR` keeps: each file under
// DIR at its path relative to the tree, written and flushed before the file
// is replaced, never over an existing backup; and the record that lets
// `ertkit restore` tell whether an optimized file changed since the run.
//
// The record DIR/ertkit-backup.log holds one line per step, each flushed:
//   kept<TAB>path          the original is safe in DIR
//   optimized<TAB>path<TAB>size<TAB>crc32   the file as the run left it
//   restored<TAB>path      put back by restore
// (paths relative to the tree, bytes below 0x20 and '%' as %XX).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace ertkit {

inline constexpr char kBackupLog[] = "ertkit-backup.log";

class BackupStore {
 public:
  // tree with its trailing '/', as the run lists its files.
  BackupStore(const std::filesystem::path& tree, std::filesystem::path dir);

  // Keeps the original of path before it is replaced: "" or why it could
  // not be kept (the file must then stay as it is).
  std::string Keep(const std::filesystem::path& path);
  // Records the file as the run left it (after a rewrite).
  void Optimized(const std::filesystem::path& path);
  std::filesystem::path BackupOf(const std::filesystem::path& path) const;

 private:
  // The path below the tree, UTF-8 as the record holds it.
  std::string Relative(const std::filesystem::path& path) const;
  std::string tree_;  // UTF-8
  std::filesystem::path dir_;
};

// What the record says of each file, by its relative path.
struct BackupRecord {
  bool kept = false;
  std::optional<std::pair<uint64_t, uint32_t>> optimized;  // size, crc32
  bool restored = false;
};
// Raises container::Error when DIR holds no record.
std::map<std::string, BackupRecord> ReadBackupLog(const std::filesystem::path& dir);

std::string EncodeLogPath(const std::string& path);
std::string DecodeLogPath(const std::string& text);

// Size and CRC-32 of a file's bytes, read in pieces; nothing when unreadable.
std::optional<std::pair<uint64_t, uint32_t>> FileChecksum(const std::filesystem::path& file);

}  // namespace ertkit
