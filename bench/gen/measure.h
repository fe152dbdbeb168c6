// Running a workload or its baseline as a child process and measuring it:
// wall time, peak resident memory (the kernel's ru_maxrss of the child), exit
// status. A child of its own keeps the measurement free of the benchmark's
// own memory and caches.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace gen {

struct ChildRun {
  double seconds = 0;
  long peak_rss_kb = 0;
  int exit_status = -1;  // -1 when the child did not exit normally
};

// Runs argv[0] with the arguments argv[1..] (looked up on PATH when it holds
// no slash); standard output goes to `output` (truncated), standard error
// too. Raises std::runtime_error when the child cannot be started.
ChildRun RunChild(const std::vector<std::string>& argv,
                  const std::filesystem::path& output = "/dev/null");

struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};
Spread SpreadOf(std::vector<double> values);

}  // namespace gen
