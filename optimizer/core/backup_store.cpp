/*
 * Keeps originals before files are replaced and reads back the log that describes them. For a file
 * of the run, Keep copies the original and logs it, the rewrite follows elsewhere, and Optimized
 * then logs the size and CRC-32 of the result. ReadBackupLog replays those lines in order into one
 * BackupRecord per path, so later lines override earlier ones. KeepOriginal wraps Keep and turns
 * its failure text into a skip reason.
 */
#include "optimizer/core/backup_store.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <system_error>
#include <vector>

#include "container/cfb/format.h"
#include "container/cfb/os.h"
#include "container/error.h"
#include "container/utf8_path.h"
#include "optimizer/core/backup_path.h"
#include "optimizer/core/durable_copy.h"

namespace ostrina {
namespace {

namespace fs = std::filesystem;

// The size in decimal and the CRC in hex, as ReadRecord scans them back with %llu and %x.
std::string ChecksumText(const Checksum& sum) {
  return std::to_string(sum.first) + "\t" +
         cfb::format::HexDigits(sum.second, 8, cfb::format::HexCase::kLower);
}

// Prefers the failure's own detail and falls back on the general text of the status.
std::string Cause(const cfb::HRESULT& hr) {
  const std::string detail = cfb::FailureDetail(hr);
  return detail.empty() ? cfb::StatusText(hr) : detail;
}

// A log line longer than any record of a path is no record: cut there.
constexpr size_t kLongestLine = 1 << 20;

// Applies one log line to the state gathered so far, so lines must come in the order they were
// written. A line with an unknown first field changes no flag, though its path still gets an
// entry.
void ReadRecord(const std::string& line, std::map<std::string, BackupRecord>* records) {
  std::vector<std::string> fields;
  for (size_t begin = 0;;) {
    const size_t tab = line.find('\t', begin);
    fields.push_back(
        line.substr(begin, tab == std::string::npos ? std::string::npos : tab - begin));
    if (tab == std::string::npos) break;
    begin = tab + 1;
  }
  if (fields.size() < 2) return;  // a line cut by a stop: ignored
  std::string key = fields[1];
  // Both spellings of a separator must reach the same map entry, or the steps of one file would be
  // split over two records.
  std::replace(key.begin(), key.end(), '\\', '/');
  BackupRecord& record = (*records)[key];
  if (fields[0] == "kept") {
    // A newly kept original starts the file's story afresh: the checksum and the restored mark of
    // an earlier run no longer apply.
    record.kept = true;
    record.optimized.reset();
    record.restored = false;
  } else if (fields[0] == "optimized" && fields.size() == 4) {
    unsigned long long size = 0;
    unsigned crc = 0;
    if (std::sscanf(fields[2].c_str(), "%llu", &size) != 1 ||
        std::sscanf(fields[3].c_str(), "%x", &crc) != 1) {
      // Numbers that do not scan leave the record as the earlier lines made it.
      return;
    }
    record.optimized = std::make_pair(uint64_t{size}, uint32_t{crc});
    record.restored = false;
  } else if (fields[0] == "restored") {
    // The checksum stays, so the record still tells what the run had written.
    record.restored = true;
  }
}

}  // namespace

std::optional<Checksum> FileChecksum(const fs::path& file, std::string* why) {
  cfb::os::File in;
  if (const cfb::HRESULT hr = cfb::os::OpenForReading(file, &in); cfb::Failed(hr)) {
    if (why) *why = Cause(hr);
    return std::nullopt;
  }
  // zlib's starting value for a running CRC; an empty file thus gives size 0 and CRC 0.
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t size = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    size_t got = 0;
    // size doubles as the read offset: it counts the bytes already summed, which is where the next
    // piece begins.
    if (const cfb::HRESULT hr = cfb::os::ReadAt(in, size, buffer.data(), buffer.size(), &got);
        cfb::Failed(hr)) {
      if (why) *why = Cause(hr);
      return std::nullopt;
    }
    if (got == 0) break;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
    size += got;
  }
  return std::make_pair(size, static_cast<uint32_t>(crc));
}

BackupStore::BackupStore(const fs::path& tree, fs::path dir)
    : tree_(container::PathToUtf8(tree)), dir_(std::move(dir)) {}

fs::path BackupStore::Relative(const fs::path& path) const {
  const std::string text = container::PathToUtf8(path);
  // A plain prefix test on the text, so path must be spelled as the tree is. The tree's trailing
  // '/' keeps a neighbour such as tree2/a.ert from matching tree/, and leaves a.ert as the rest of
  // tree/a.ert. The tree itself gives an empty path.
  if (!text.starts_with(tree_) || text.size() == tree_.size()) return {};
  return container::PathFromUtf8(text.substr(tree_.size()));
}

fs::path BackupStore::BackupOf(const fs::path& path) const { return dir_ / Relative(path); }

std::string BackupStore::Keep(const fs::path& path) {
  const fs::path relative = Relative(path);
  if (relative.empty()) return "the file lies outside the folder of the run";
  const std::string record = RecordPath(relative);
  // A file of this name at the top of the tree would be copied to the very place of the log.
  if (record == kBackupLog) return "the backup folder's record has this name";
  const fs::path backup = BackupOf(path);
  // insert reports true just for the first file of a folder, so the clearing runs once per folder
  // and before this run's first copy there.
  if (tidied_.insert(backup.parent_path()).second) {
    RemoveKilledRunsCopies(backup.parent_path());
  }
  // The copy comes before its line, so that "kept" is never logged for an original that was not
  // copied. When the append fails, the copy stays and the reason is returned.
  if (std::string why = CopyNoReplace(path, backup); !why.empty()) return why;
  return AppendDurably(dir_ / kBackupLog, "kept\t" + record);
}

void BackupStore::Optimized(const fs::path& path) {
  // Reads the file back from disk, so the rewrite must already be in place.
  const std::optional<Checksum> sum = FileChecksum(path);
  if (!sum || Relative(path).empty()) return;  // restore then leaves the file alone
  // A failure here only costs restore its certainty: it then leaves the file alone.
  (void)AppendDurably(dir_ / kBackupLog,
                      "optimized\t" + RecordPath(Relative(path)) + "\t" + ChecksumText(*sum));
}

std::map<std::string, BackupRecord> ReadBackupLog(const fs::path& dir) {
  const fs::path log = dir / kBackupLog;
  if (IsLink(log)) {
    throw container::Error(container::PathToUtf8(log) + ": a link, which restore does not follow");
  }
  cfb::os::File in;
  if (const cfb::HRESULT hr = cfb::os::OpenForReading(log, &in); cfb::Failed(hr)) {
    std::error_code error;
    // symlink_status does not follow a link, so this asks about the entry itself: a missing log
    // means a wrong folder, an existing one that it cannot be read.
    if (!fs::exists(fs::symlink_status(log, error))) {
      throw container::Error(container::PathToUtf8(dir) + ": no " + kBackupLog +
                             " here: not a folder of ertkit optimize --backup");
    }
    throw container::Error(container::PathToUtf8(log) + ": cannot be read: " + Cause(hr));
  }
  std::map<std::string, BackupRecord> records;
  std::string line;
  bool cut = false;  // the rest of an overlong line
  std::vector<char> buffer(1 << 16);
  // line and cut outlive each buffer, so a line that straddles two 64 KiB pieces is put together
  // again.
  for (uint64_t offset = 0;;) {
    size_t got = 0;
    if (const cfb::HRESULT hr = cfb::os::ReadAt(in, offset, buffer.data(), buffer.size(), &got);
        cfb::Failed(hr)) {
      throw container::Error(container::PathToUtf8(log) + ": cannot be read: " + Cause(hr));
    }
    if (got == 0) break;
    offset += got;
    for (size_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!cut) ReadRecord(line, &records);
        line.clear();
        cut = false;
      } else if (line.size() < kLongestLine) {
        line += buffer[i];
      } else {
        // Past 1,048,576 bytes the rest is dropped, and the newline then discards the whole line
        // instead of recording a shortened path.
        cut = true;
      }
    }
  }
  // The last line may lack its newline; an empty one has a single field and is ignored.
  if (!cut) ReadRecord(line, &records);
  return records;
}

std::optional<SkipReason> KeepOriginal(BackupStore& backups, const fs::path& path) {
  const std::string why = backups.Keep(path);
  if (why.empty()) return std::nullopt;
  // An existing copy gets its own message with its place, since BackupOf leads to the same path
  // that Keep tried.
  if (why == kExists) {
    return SkipReason{SkipCode::kNotBackedUp, "копия оригинала уже есть (" +
                                                  container::PathToUtf8(backups.BackupOf(path)) +
                                                  "), её не перезаписывают"};
  }
  return SkipReason{SkipCode::kNotBackedUp, "не удалось сохранить копию оригинала: " + why};
}

bool BackupInsideTree(const fs::path& backup, const fs::path& tree) {
  std::error_code error;
  // The weak form resolves links in the part that exists and accepts a backup folder not yet
  // created.
  const fs::path inner = fs::weakly_canonical(backup, error);
  const fs::path outer = fs::weakly_canonical(tree, error);
  // A tree given with its trailing separator ends in an empty component.
  auto end = outer.end();
  if (end != outer.begin() && std::prev(end)->empty()) --end;
  // The tree contains the folder when all its components are matched: /data/tree/bak uses up
  // /data/tree, while /data/tree2 differs at the last one. Equal paths count as inside.
  return std::mismatch(outer.begin(), end, inner.begin(), inner.end()).first == end;
}

}  // namespace ostrina
