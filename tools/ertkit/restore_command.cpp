// ertkit restore DIR TREE: puts back the originals that `ertkit optimize
// TREE --backup DIR` kept, each only while the optimized file is still as
// the run left it. One line per file: "<path>  restored" or
// "<path>  left alone: <why>". Exit status: 0 every kept original is back
// (or was never replaced), 1 some file left alone, 2 wrong usage, 3 DIR is
// not a backup folder.
#include <cstdio>
#include <filesystem>
#include <string>

#include "container/utf8_path.h"
#include "optimizer/core/find_ert_files.h"
#include "tools/ertkit/backup_store.h"
#include "tools/ertkit/command_line.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/durable_copy.h"
#include "tools/ertkit/usage.h"

namespace ertkit {
namespace {

namespace fs = std::filesystem;

void Say(const std::string& path, const std::string& what) {
  std::printf("%s  %s\n", path.c_str(), what.c_str());
  std::fflush(stdout);
}

}  // namespace

int Restore(const Args& args) {
  const CommandLine line = ParseCommandLine("restore", args, 2, 2);
  if (line.exit) return *line.exit;
  const fs::path dir = container::PathFromUtf8(line.operands[0]);
  const fs::path tree = ostrina::FolderPathWithSeparator(container::PathFromUtf8(line.operands[1]));
  int restored = 0, left = 0;
  for (const auto& [relative, record] : ReadBackupLog(dir)) {
    const fs::path backup = dir / container::PathFromUtf8(relative);
    fs::path target_file = tree;
    target_file += container::PathFromUtf8(relative);
    const std::string target = container::PathToUtf8(target_file);
    auto leave = [&](const std::string& why) {
      Say(target, "left alone: " + why);
      ++left;
    };
    const auto original = FileChecksum(backup);
    if (!original) {
      leave("its backup " + container::PathToUtf8(backup) + " cannot be read");
      continue;
    }
    const auto now = FileChecksum(target_file);
    if (!now) {
      leave(fs::exists(target_file) ? "it cannot be read" : "it no longer exists");
      continue;
    }
    if (*now == *original) {
      Say(target, record.restored ? "already restored" : "already the original");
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
    if (std::string why = ReplaceByCopy(backup, target_file); !why.empty()) {
      leave(why);
      continue;
    }
    // A failure here only means a later restore says "already the original".
    (void)AppendDurably(dir / kBackupLog, "restored\t" + EncodeLogPath(relative));
    Say(target, "restored");
    ++restored;
  }
  std::printf("restored %d, left alone %d\n", restored, left);
  return left > 0 ? kExitPartial : kExitDone;
}

}  // namespace ertkit
