// One file of the optimization run: read its dialog, and when the dialog
// needs no configuration metadata, replace its "Main MetaData Stream" by the
// built-in 1120-byte stream.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ostrina {

enum class FileResult {
  kBound,       // the dialog needs the metadata: opened, read, measured, unchanged
  kNotSmaller,  // rewritten (or, in a dry run, would be) but did not get smaller
  kShrunk,      // rewritten and smaller (in a dry run: would be)
  kSkipped,     // left byte for byte as it was; skip_reason says why
};

struct FileOutcome {
  FileResult result = FileResult::kSkipped;
  int64_t old_size = 0;
  int64_t new_size = 0;
  std::string skip_reason;  // Russian, for kSkipped
};

// Handles the file at path (already trimmed). The first transacted open only
// reads the dialog and is released without commit; for an unbound file a
// second transacted open removes and recreates "Main MetaData Stream", and
// its commit alone changes the file (atomically: the old file or the new
// one, never a mix). No other element is touched.
// dry_run: the original is opened and read exactly as in a real run, but the
// replacement is made on a scratch copy in the temporary folder, so new_size
// is the size the real run would give and the original stays unchanged.
// Raises container::Error when the size cannot be measured, the dialog
// stream cannot be read in full, or the new metadata stream cannot be
// written; the file is then unchanged (or, for a failure of the second
// measurement, already committed).
// before_replace, when given, runs right before a real rewrite (never in a
// dry run, never for a file that stays as it is); a reason it gives back
// leaves the file as it is, skipped with that reason (ertkit keeps the
// original there).
using BeforeReplace = std::function<std::optional<std::string>(const std::string& path)>;
FileOutcome OptimizeFile(const std::string& path, bool dry_run,
                         const BeforeReplace& before_replace = {});

}  // namespace ostrina
