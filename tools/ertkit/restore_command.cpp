// ertkit restore DIR TREE: puts back the originals that `ertkit optimize
// TREE --backup DIR` kept, each only while the optimized file is still as
// the run left it. One line per file: "<path>  restored" or
// "<path>  left alone: <why>". Exit status: 0 every kept original is back
// (or was never replaced), 1 some file left alone, 2 wrong usage, 3 DIR is
// not a backup folder.
//
// Only files inside DIR and TREE are read or written: a recorded path that
// is absolute or climbs out, a link on the way, a link in TREE to a file
// elsewhere, a FIFO or a device is left alone with its reason.
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "container/cfb/os.h"
#include "container/utf8_path.h"
#include "optimizer/core/backup_path.h"
#include "optimizer/core/backup_store.h"
#include "optimizer/core/durable_copy.h"
#include "optimizer/core/find_ert_files.h"
#include "tools/ertkit/command_line.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/usage.h"

namespace ertkit {

using ostrina::AppendDurably;
using ostrina::Checksum;
using ostrina::FileChecksum;
using ostrina::FinalTarget;
using ostrina::IsLink;
using ostrina::kBackupLog;
using ostrina::LiesWithin;
using ostrina::LinkOnTheWay;
using ostrina::ParseRecordPath;
using ostrina::ReadBackupLog;
using ostrina::RecordedPath;
using ostrina::RecordPath;
using ostrina::RemoveKilledRunsCopies;
namespace {

namespace fs = std::filesystem;

void Say(const std::string& path, const std::string& what) {
  std::printf("%s  %s\n", path.c_str(), what.c_str());
  std::fflush(stdout);
}

std::string Cause(const cfb::HRESULT& hr) {
  const std::string detail = cfb::FailureDetail(hr);
  return detail.empty() ? cfb::StatusText(hr) : detail;
}

// Why the file at path is none to read, without waiting on it: "" for a
// regular file.
std::string NotRegular(const fs::path& path) {
  cfb::os::FileFacts facts;
  if (const cfb::HRESULT hr = cfb::os::Inspect(path, &facts); cfb::Failed(hr)) {
    return "cannot be looked at: " + Cause(hr);
  }
  return facts.regular ? "" : "is not a regular file (a folder, a FIFO or a device)";
}

// Writes the backup's bytes into the new file; the bytes must still be those
// whose checksum was taken, or nothing is replaced.
cfb::HRESULT CopyInto(const fs::path& backup, const Checksum& expected, cfb::os::File& out) {
  cfb::os::File in;
  if (const cfb::HRESULT hr = cfb::os::OpenForReading(backup, &in); cfb::Failed(hr)) return hr;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::vector<char> buffer(1 << 16);
  uint64_t offset = 0;
  for (;;) {
    size_t got = 0;
    if (const cfb::HRESULT hr = cfb::os::ReadAt(in, offset, buffer.data(), buffer.size(), &got);
        cfb::Failed(hr)) {
      return hr;
    }
    if (got == 0) break;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
    if (const cfb::HRESULT hr = cfb::os::WriteAt(out, offset, buffer.data(), got);
        cfb::Failed(hr)) {
      return hr;
    }
    offset += got;
  }
  if (Checksum(offset, static_cast<uint32_t>(crc)) != expected) {
    return cfb::HRESULT(cfb::STG_E_READFAULT, "the backup changed while it was copied");
  }
  return cfb::S_OK;
}

}  // namespace

int Restore(const Args& args) {
  const CommandLine line = ParseCommandLine("restore", args, 2, 2);
  if (line.exit) return *line.exit;
  const fs::path dir = container::PathFromUtf8(line.operands[0]);
  const fs::path tree = ostrina::FolderPathWithSeparator(container::PathFromUtf8(line.operands[1]));
  const auto records = ReadBackupLog(dir);
  // Restore writes its record beside the log, and the files in their folders:
  // what killed runs (of restore or of optimize --backup) left there, and in
  // the backups' folders, goes first.
  RemoveKilledRunsCopies(dir);
  std::set<fs::path> tidied;
  const fs::path final_tree = FinalTarget(tree), final_dir = FinalTarget(dir);
  int restored = 0, left = 0;
  for (const auto& [record_path, record] : records) {
    const RecordedPath recorded = ParseRecordPath(record_path);
    // tree ends in a separator, so that "/" adds none (and "+=" would leave
    // the path's components wrong in libstdc++).
    const fs::path target_file = tree / recorded.relative;
    const std::string target =
        recorded.refusal.empty() ? container::PathToUtf8(target_file) : record_path;
    auto leave = [&](const std::string& why) {
      Say(target, "left alone: " + why);
      ++left;
    };
    if (!recorded.refusal.empty()) {
      leave(recorded.refusal);
      continue;
    }
    const fs::path backup = dir / recorded.relative;
    const std::string backup_text = container::PathToUtf8(backup);
    if (std::string why = LinkOnTheWay(dir, recorded.relative); !why.empty()) {
      leave("on the way to its backup, " + why);
      continue;
    }
    if (std::string why = LinkOnTheWay(tree, recorded.relative); !why.empty()) {
      leave("on the way to it, " + why);
      continue;
    }
    // Whatever kind of link the system has (or does not tell of): the file
    // finally reached must lie inside the folder.
    std::error_code error;
    if (IsLink(backup) ||
        (fs::exists(backup, error) && !LiesWithin(FinalTarget(backup), final_dir))) {
      leave("its backup " + backup_text + " is a link, which restore does not follow");
      continue;
    }
    if (!fs::exists(fs::symlink_status(target_file, error))) {
      leave("it no longer exists");
      continue;
    }
    if (!LiesWithin(FinalTarget(target_file), final_tree)) {
      leave("it is a link to a file outside " + container::PathToUtf8(tree));
      continue;
    }
    if (std::string why = NotRegular(backup); !why.empty()) {
      leave("its backup " + backup_text + " " + why);
      continue;
    }
    if (std::string why = NotRegular(target_file); !why.empty()) {
      leave("it " + why);
      continue;
    }
    const fs::path folder = cfb::os::ReplacedFile(target_file).parent_path();
    for (const fs::path& written : {folder, backup.parent_path()}) {
      if (tidied.insert(written).second) RemoveKilledRunsCopies(written);
    }
    std::string why;
    const auto original = FileChecksum(backup, &why);
    if (!original) {
      leave("its backup " + backup_text + " cannot be read: " + why);
      continue;
    }
    const auto now = FileChecksum(target_file, &why);
    if (!now) {
      leave("it cannot be read: " + why);
      continue;
    }
    if (*now == *original) {
      Say(target, record.restored ? "already restored" : "already the original");
      continue;
    }
    if (!record.kept) {
      leave("the backup log holds no line that kept its original");
      continue;
    }
    if (!record.optimized) {
      leave("the run kept its original but recorded no optimized file (it stopped there)");
      continue;
    }
    if (*now != *record.optimized) {
      leave("it changed since it was optimized");
      continue;
    }
    // The library's replacement: a locked temporary beside the file, the
    // owner, group and mode kept, a link kept as a link, a file with several
    // hard links refused.
    if (const cfb::HRESULT hr = cfb::os::ReplaceFile(
            target_file,
            [&backup, &original](cfb::os::File& out) { return CopyInto(backup, *original, out); });
        cfb::Failed(hr)) {
      leave("it cannot be replaced: " + Cause(hr));
      continue;
    }
    // A failure here only means a later restore says "already the original".
    (void)AppendDurably(dir / kBackupLog, "restored\t" + RecordPath(recorded.relative));
    Say(target, "restored");
    ++restored;
  }
  std::printf("restored %d, left alone %d\n", restored, left);
  return left > 0 ? kExitPartial : kExitDone;
}

}  // namespace ertkit
