// ertbench: synthetic configurations and report trees, and the benchmark of
// ertkit's commands against plain copies.
#include <cstdio>
#include <cstring>
#include <exception>

#include "bench/ertbench/commands.h"
#include "container/reuse_memory.h"
#include "exporter/core/process_settings.h"

namespace {

// Dispatches on the first argument: main looks it up in one table of names, handlers and usage
// lines, and PrintUsage prints from the same table, so a new command needs just a row there. The
// handler's return value becomes the exit status; a missing or unknown command gives 2.
struct Command {
  const char* name;
  int (*run)(const ertbench::Args&);
  const char* usage;
};

constexpr Command kCommands[] = {
    {"gen", ertbench::Gen,
     "gen md|ert-tree|demo|through-platform ...   synthetic configurations and report trees"},
    {"bench", ertbench::Bench,
     "bench [--scale full|tiny] [--reps R] [--dir DIR] [--keep] [--ertkit PATH] [--stg PATH]   "
     "benchmarks against plain copies and a durable write"},
};

void PrintUsage() {
  std::fputs("usage: ertbench COMMAND ARGS...\n", stderr);
  for (const Command& command : kCommands) std::fprintf(stderr, "  ertbench %s\n", command.usage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage();
    return 2;
  }
  // As ertkit's main sets them: the figures are those of the programs.
  container::KeepFreedMemoryForReuse();
  // Must precede the dispatch, because "bench --child catalogue" builds the catalogue inside this
  // process.
  karvel::SetPauseAfterCreatingExportDir(karvel::kOriginalExportDirPause);
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) != 0) continue;
    try {
      // With nothing after the name the two pointers are equal and the list is empty: gen then
      // prints its usage, while bench runs with its defaults.
      return command.run(ertbench::Args(argv + 2, argv + argc));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "ertbench %s: %s\n", command.name, error.what());
      // Differs from the 2 of a usage error; MustRun in a parent benchmark treats either as a
      // failed child.
      return 3;
    }
  }
  std::fprintf(stderr, "ertbench: unknown command \"%s\"\n", argv[1]);
  PrintUsage();
  return 2;
}
