// The commands of ertbench, the developers' program beside ertkit: the
// generator of synthetic inputs and the benchmark. Each takes the arguments
// after its name and returns the exit status; messages go to standard error.
#pragma once

#include <string>
#include <vector>

namespace ertbench {

using Args = std::vector<std::string>;

int Gen(const Args& args);    // gen md|ert-tree|demo|through-platform ...
int Bench(const Args& args);  // bench [--scale full|tiny] [--reps R] [--dir DIR] [--keep] ...

}  // namespace ertbench
