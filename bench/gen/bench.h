// The benchmark: generates a large configuration and a tree of report files,
// then runs each workload of the two programs' core (through ertkit, in a
// child process) beside its baselines, a plain copy of the same bytes and
// (for the export) the floor of a durable write of them, and prints the
// ratios (median, min, max over the repetitions) and peak memory.
#pragma once

#include <cstdio>
#include <filesystem>

namespace gen {

struct BenchOptions {
  bool tiny = false;  // a few seconds in all, for CI
  int reps = 5;
  std::filesystem::path work_dir;  // empty: a new folder in the temp folder
  bool keep = false;               // keep the generated files afterwards
  std::filesystem::path ertkit;    // the program whose commands are measured
  std::filesystem::path ertbench;  // the generator and the open, catalogue and floor children
  std::filesystem::path stg;       // ../shared/stg/stg: writes the platform's configuration
};

// Returns 0 when every workload ran (whether or not it met its target), 1
// when one failed; the failure's output is printed.
int RunBench(const BenchOptions& options, std::FILE* out);

}  // namespace gen
