// ertkit: the compound-file library and the core of Karvel and Ostrina,
// without a window.
#include <cstdio>
#include <cstring>
#include <exception>

#include "tools/ertkit/commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const ertkit::Args&);
  const char* usage;
};

constexpr Command kCommands[] = {
    {"tree", ertkit::Tree, "tree FILE            element tree: path<TAB>storage|stream<TAB>size"},
    {"cat", ertkit::Cat, "cat FILE PATH        one stream's bytes to standard output"},
    {"pack", ertkit::Pack, "pack DIR FILE        folder tree to compound file"},
    {"unpack", ertkit::Unpack,
     "unpack [--text] FILE DIR   compound file to folder tree (--text: also UTF-8 texts)"},
    {"diff", ertkit::Diff, "diff A B             elements and texts that differ"},
    {"list", ertkit::List, "list MD [--json]     the catalogue of a 1Cv7.MD"},
    {"export", ertkit::Export,
     "export MD [--out DIR] [--pictures] [--only ID,...] [--json]   built-in reports to .ert "
     "files"},
    {"optimize", ertkit::Optimize,
     "optimize DIR [--dry-run] [--any-case] [--backup DIR] [--json]   shrink .ert files in place"},
    {"restore", ertkit::Restore,
     "restore DIR TREE     put back the originals of optimize --backup"},
};

void PrintUsage() {
  std::fputs("usage: ertkit COMMAND ARGS...\n", stderr);
  for (const Command& command : kCommands) std::fprintf(stderr, "  ertkit %s\n", command.usage);
}

}  // namespace

int ertkit::Main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage();
    return ertkit::kExitUsage;
  }
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) != 0) continue;
    try {
      return command.run(ertkit::Args(argv + 2, argv + argc));
    } catch (const std::exception& error) {
      // One line per failure: the windows' message and its details.
      std::fprintf(stderr, "ertkit %s: %s\n", command.name, error.what());
      return ertkit::kExitStopped;
    }
  }
  std::fprintf(stderr, "ertkit: unknown command \"%s\"\n", argv[1]);
  PrintUsage();
  return ertkit::kExitUsage;
}

#ifndef _WIN32  // Windows starts at wmain (windows_main.cpp)
int main(int argc, char** argv) { return ertkit::Main(argc, argv); }
#endif
