// Runs a piece of a test, or a program, in a child process of its own, so
// that its peak memory and its time can be measured apart from the test's.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ert_test {

struct ChildRun {
  int status = -1;     // exit status; -1 when killed by a signal
  std::string out;     // standard output and standard error together
  long peak_kib = 0;   // the child's largest resident set (ru_maxrss)
  double seconds = 0;  // wall-clock time until it ended
};

// Runs body in a forked child whose address space is limited to
// `address_limit_mib`, so that a run that would take much more fails fast
// instead of burdening the machine. Its exit status is body's result.
ChildRun RunInChild(const std::function<int()>& body, long address_limit_mib);
// Runs the program argv[0] with its arguments in the same way.
ChildRun RunProgram(const std::vector<std::string>& argv, long address_limit_mib);

}  // namespace ert_test
