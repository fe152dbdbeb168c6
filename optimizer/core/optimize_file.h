// One file of the optimization run: read its dialog, and when the dialog
// needs no configuration metadata, replace its "Main MetaData Stream" by the
// built-in 1120-byte stream.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "optimizer/core/skip_reason.h"

namespace ostrina {

enum class FileResult {
  kBound,           // the dialog needs the metadata: opened, read, measured, unchanged
  kAlreadyMinimal,  // already holds exactly the built-in stream: not rewritten
  kNotSmaller,      // rewritten (or, in a dry run, would be) but did not get smaller
  kShrunk,          // rewritten and smaller (in a dry run: would be)
  kSkipped,         // left byte for byte as it was; skip says why
};

struct FileOutcome {
  FileResult result = FileResult::kSkipped;
  int64_t old_size = 0;
  int64_t new_size = 0;
  SkipReason skip{SkipCode::kWriteFailed, ""};  // for kSkipped
};

// Handles the file at path (already trimmed). The first transacted open only
// reads the dialog (and the metadata stream, to see whether it is already
// the built-in one) and is released without commit; for an unbound file a
// second transacted open removes and recreates "Main MetaData Stream", and
// its commit alone changes the file (atomically: the old file or the new
// one, never a mix; owner, group, mode and a symbolic link kept). No other
// element is touched. Every failure, that of the commit included (a full
// disk, a lost folder, an element that cannot be written back exactly),
// gives kSkipped with the file as it was; nothing is raised.
// dry_run: the original is opened and read exactly as in a real run, but the
// replacement is made on a scratch copy in the temporary folder, so new_size
// is the size the real run would give and the original stays unchanged.
// before_replace, when given, runs right before a real rewrite (never in a
// dry run, never for a file that stays as it is); a reason it gives back
// leaves the file as it is, skipped with that reason (ertkit keeps the
// original there).
using BeforeReplace = std::function<std::optional<SkipReason>(const std::string& path)>;
FileOutcome OptimizeFile(const std::string& path, bool dry_run,
                         const BeforeReplace& before_replace = {});

}  // namespace ostrina
