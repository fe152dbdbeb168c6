// The optimization run over the one pipeline of both programs
// (container/pipeline/ordered_pipeline.h): files prepared ahead on workers,
// their rewrites put in place in batches on the landing thread, and each
// file shown on the run's thread in list order once its batch has landed.
//
// A batch's rewrites are flushed to the disk together, renamed over their
// files in list order and their folders flushed (cfb::os::ReplaceGroup).
// Only then is each file of the batch shown, as it would have been shown on
// its own: its status, then its line. So no file is logged as shrunk before
// its new content is on the disk under its name, the user sees exactly the
// sequence of a one-file-at-a-time run, and a run that is killed leaves
// every file its old or its complete new version (a batch's temporaries may
// stay behind, for the next run to remove).
#pragma once

#include <filesystem>
#include <vector>

#include "optimizer/core/optimize_file.h"
#include "optimizer/core/release_behind.h"
#include "optimizer/core/run.h"

namespace ostrina {

// One file on its way through the pipeline.
struct BatchedFile {
  std::filesystem::path path;    // as listed
  PreparedFile file;             // its rewrite handed to the batch as it lands
  std::filesystem::path target;  // of the rewrite, when there is one
};

// Puts the rewrites of a batch in place and settles each file's outcome: a
// file another program saved meanwhile is skipped; the rewrite that fails
// to land is skipped with its reason, and the later ones are done again one
// by one once every root of the batch is released. The roots of a batch
// that landed go to releaser.
void LandBatch(std::vector<BatchedFile>& batch, bool dry_run, ReleaseBehind& releaser);

// Runs the files on the pipeline; gives the files handled (shown). A file
// whose path is a symbolic link (links[i]) may name another file of the
// list, so it is handled alone, as a one-file-at-a-time run would: after
// everything before it has landed, and before anything after it is opened.
int RunInBatches(std::vector<std::filesystem::path>& files, const std::vector<bool>& links,
                 RunView& view, bool dry_run, RunCounts& counts);

}  // namespace ostrina
