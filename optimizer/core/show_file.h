// What the view is told of each file, the same whether the run handles one
// file after the other or in batches.
#pragma once

#include <filesystem>

#include "optimizer/core/optimize_file.h"
#include "optimizer/core/run.h"

namespace ostrina {

// Before the file: its status "<path>  ", then FileStarted.
void StartFile(RunView& view, const std::filesystem::path& path, int number, int found);
// After it: FileDone, its log line if it has one, the progress; counts get
// the file.
void EndFile(RunView& view, const std::filesystem::path& path, int number, int found,
             const FileOutcome& outcome, RunCounts& counts);

}  // namespace ostrina
