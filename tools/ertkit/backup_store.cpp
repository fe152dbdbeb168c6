/*
 * Copies originals into a backup folder and keeps a tab-separated record of what happened to each
 * file. A file goes through Keep before it is replaced and through Optimized after, each appending
 * a line under the same relative path; ReadBackupLog later replays the lines in order into one
 * state per file. Paths are escaped when written and unescaped when read, so a tab or line end in
 * a name cannot break the format.
 */
#include "tools/ertkit/backup_store.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "container/cfb/format.h"
#include "container/error.h"
#include "container/utf8_path.h"
#include "tools/ertkit/durable_copy.h"
#include "tools/ertkit/percent_escape.h"

namespace ertkit {
namespace {

std::string Checksum(const std::pair<uint64_t, uint32_t>& sum) {
  return std::to_string(sum.first) + "\t" +
         cfb::format::HexDigits(sum.second, 8, cfb::format::HexCase::kLower);
}

}  // namespace

// '%' is escaped too, or a name that already holds "%09" would come back with a tab.
std::string EncodeLogPath(const std::string& path) {
  return PercentEscape(
      path, [](size_t, char c) { return static_cast<unsigned char>(c) < 0x20 || c == '%'; });
}

std::string DecodeLogPath(const std::string& text) { return PercentUnescape(text); }

std::optional<std::pair<uint64_t, uint32_t>> FileChecksum(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t size = 0;
  std::vector<char> buffer(1 << 16);
  // The last read comes up short and sets the fail state, yet gcount() still counts its bytes:
  // 150000 bytes arrive as 65536, 65536 and 18928. That is why bad(), not fail(), is asked after
  // the loop.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<size_t>(in.gcount());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
    size += got;
  }
  if (in.bad()) return std::nullopt;
  return std::make_pair(size, static_cast<uint32_t>(crc));
}

BackupStore::BackupStore(const std::filesystem::path& tree, std::filesystem::path dir)
    : tree_(container::PathToUtf8(tree)), dir_(std::move(dir)) {}

// With the tree "/base/", "/base/a/b.ert" gives "a/b.ert"; a path that does not start with the
// tree comes back whole.
std::string BackupStore::Relative(const std::filesystem::path& path) const {
  const std::string text = container::PathToUtf8(path);
  return text.starts_with(tree_) ? text.substr(tree_.size()) : text;
}

std::filesystem::path BackupStore::BackupOf(const std::filesystem::path& path) const {
  return dir_ / container::PathFromUtf8(Relative(path));
}

std::string BackupStore::Keep(const std::filesystem::path& path) {
  const std::string relative = Relative(path);
  // The backup of such a file would land on the record itself.
  if (relative == kBackupLog) return "the backup folder's record has this name";
  // The copy comes before the "kept" line, so a stop between the two leaves a backup without a
  // line, not a line without a backup.
  if (std::string why = CopyNoReplace(path, BackupOf(path)); !why.empty()) return why;
  return AppendDurably(dir_ / kBackupLog, "kept\t" + EncodeLogPath(relative));
}

void BackupStore::Optimized(const std::filesystem::path& path) {
  const std::optional<std::pair<uint64_t, uint32_t>> sum = FileChecksum(path);
  if (!sum) return;  // restore then finds no record and leaves the file alone
  // A failure here only costs restore its certainty: it then leaves the file alone.
  (void)AppendDurably(dir_ / kBackupLog,
                      "optimized\t" + EncodeLogPath(Relative(path)) + "\t" + Checksum(*sum));
}

std::map<std::string, BackupRecord> ReadBackupLog(const std::filesystem::path& dir) {
  std::ifstream in(dir / kBackupLog, std::ios::binary);
  if (!in) {
    throw container::Error(dir.string() + ": no " + kBackupLog +
                           " here: not a folder of ertkit optimize --backup");
  }
  std::map<std::string, BackupRecord> records;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() < 2) continue;  // a line cut by a stop: ignored
    BackupRecord& record = records[DecodeLogPath(fields[1])];
    if (fields[0] == "kept") {
      // A new "kept" starts a new run for this file: the checksum and the restored mark of an
      // earlier run no longer apply.
      record.kept = true;
      record.optimized.reset();
      record.restored = false;
    } else if (fields[0] == "optimized" && fields.size() == 4) {
      unsigned long long size = 0;
      unsigned crc = 0;
      // Both numbers are parsed before the record's fields are touched, so a line whose numbers do
      // not parse leaves the earlier state in place.
      if (std::sscanf(fields[2].c_str(), "%llu", &size) != 1 ||
          std::sscanf(fields[3].c_str(), "%x", &crc) != 1) {
        continue;
      }
      record.optimized = std::make_pair(uint64_t{size}, uint32_t{crc});
      record.restored = false;
    } else if (fields[0] == "restored") {
      record.restored = true;
    }
  }
  return records;
}

}  // namespace ertkit
