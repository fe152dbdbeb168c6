// One file of the optimization run: read its dialog, and when the dialog
// needs no configuration metadata, replace its "Main MetaData Stream" by the
// built-in 1120-byte stream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "container/cfb/cfb.h"
#include "container/cfb/group_commit.h"
#include "optimizer/core/skip_reason.h"

namespace ostrina {

enum class FileResult {
  kBound,           // the dialog needs the metadata: opened, read, measured, unchanged
  kAlreadyMinimal,  // already holds exactly the built-in stream: not rewritten
  kNotSmaller,      // would not get smaller: left byte for byte as it was
  kShrunk,          // rewritten and smaller (in a dry run: would be)
  kSkipped,         // left byte for byte as it was; skip says why
};

struct FileOutcome {
  FileResult result = FileResult::kSkipped;
  int64_t old_size = 0;
  int64_t new_size = 0;
  SkipReason skip{SkipCode::kWriteFailed, ""};  // for kSkipped
};

// A file handled up to the point where its rewrite, if it has one, is to be
// put in place.
struct PreparedFile {
  FileOutcome outcome;  // as it stands once the rewrite is in place
  // The finished new content in a temporary beside the file, for a real run
  // of a file that is rewritten; the file itself is still as it was.
  std::optional<cfb::os::ReplaceGroup::Prepared> rewrite;
  // The file's open root, held with the rewrite so that its share lock keeps
  // other writers out until the new content is in place.
  cfb::StoragePtr root;
};

// Everything of OptimizeFile but putting the rewrite in place, with one
// transacted open of the file: the dialog is read and tested, the old size
// taken from the open file, and for an unbound file "Main MetaData Stream"
// removed and created again in the open root, whose commit is written into
// the temporary (the new size is that file's). No other element is touched.
// A file that would not get smaller keeps no rewrite (kNotSmaller).
// A failure gives kSkipped, the file as it was and no temporary; nothing is
// raised. Safe to run for different files on several threads at once.
// dry_run: the new content is written to memory only, so new_size is the
// size the real run would give and nothing is written anywhere.
PreparedFile PrepareFile(const std::filesystem::path& path, bool dry_run);

// Handles the file at path (exactly as listed): PrepareFile, then the rewrite
// flushed to disk and renamed over the file (atomically: the old file or the
// new one, never a mix; owner, group, mode and a symbolic link kept). A
// failure to put it in place gives kSkipped with the file as it was.
// before_replace, when given, runs right before a real rewrite is put in
// place (never in a dry run, never for a file that stays as it is), while
// the file is still the original; a reason it gives back leaves the file as
// it is, skipped with that reason (ertkit keeps the original there).
using BeforeReplace = std::function<std::optional<SkipReason>(const std::filesystem::path& path)>;
FileOutcome OptimizeFile(const std::filesystem::path& path, bool dry_run,
                         const BeforeReplace& before_replace = {});

}  // namespace ostrina
