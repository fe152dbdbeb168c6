// ertkit: the compound-file library and the core of Karvel and Ostrina,
// without a window.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "container/reuse_memory.h"
#include "exporter/core/process_settings.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/usage.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const ertkit::Args&);
};

// The commands' usage and help texts are in usage.cpp.
constexpr Command kCommands[] = {
    {"tree", ertkit::Tree},     {"cat", ertkit::Cat},           {"pack", ertkit::Pack},
    {"unpack", ertkit::Unpack}, {"diff", ertkit::Diff},         {"list", ertkit::List},
    {"export", ertkit::Export}, {"optimize", ertkit::Optimize}, {"restore", ertkit::Restore},
    {"show", ertkit::Show},
};

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

int Print(const std::string& text, FILE* out) {
  std::fputs(text.c_str(), out);
  return std::fflush(out) == 0 ? ertkit::kExitDone : ertkit::kExitStopped;
}

// "help", "-h", "--help" and "help COMMAND" answer on standard output with
// status 0, "--version" with the version; nullopt when the call is for a
// command (which answers its own -h and --help).
std::optional<int> AnswerProgramOption(const ertkit::Args& args) {
  if (args[0] == "--version") {
    if (args.size() == 1) return Print(ertkit::VersionText(), stdout);
    std::fprintf(stderr, "ertkit: --version takes no arguments\n");
    Print(ertkit::ShortUsage(), stderr);
    return ertkit::kExitUsage;
  }
  if (IsHelp(args[0]) || args[0] == "help") {
    if (args.size() == 1) return Print(ertkit::ProgramHelp(), stdout);
    if (const ertkit::CommandHelp* command = ertkit::FindCommand(args[1]);
        command && args.size() == 2) {
      return Print(ertkit::CommandHelpText(*command), stdout);
    }
    std::fprintf(stderr, "ertkit: no command \"%s\"\n", args[1].c_str());
    Print(ertkit::ShortUsage(), stderr);
    return ertkit::kExitUsage;
  }
  if (args[0].starts_with("-")) {
    std::fprintf(stderr, "ertkit: unknown option %s\n", args[0].c_str());
    Print(ertkit::ShortUsage(), stderr);
    return ertkit::kExitUsage;
  }
  return std::nullopt;
}

}  // namespace

int ertkit::Main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit (ulimit -f) a write fails with EFBIG, which the
  // commands report as a full disk, instead of the signal killing ertkit.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // The process's settings, which no core makes for itself.
  container::KeepFreedMemoryForReuse();
  karvel::SetPauseAfterCreatingExportDir(karvel::kOriginalExportDirPause);
  if (argc < 2) {
    Print(ertkit::ShortUsage(), stderr);
    return ertkit::kExitUsage;
  }
  if (const std::optional<int> status = AnswerProgramOption(ertkit::Args(argv + 1, argv + argc))) {
    return *status;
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
  Print(ertkit::ShortUsage(), stderr);
  return ertkit::kExitUsage;
}

#ifndef _WIN32  // Windows starts at wmain (windows_main.cpp)
int main(int argc, char** argv) { return ertkit::Main(argc, argv); }
#endif
