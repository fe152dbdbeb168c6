// What the Wine tests share: the two ertkit builds and the generator, the
// Wine runner, shell quoting and command lines, exit statuses, the Windows
// form of a Unix path, and the test support they all use.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace wine_test {

inline const std::filesystem::path kWindowsErtkit = ERT_WINDOWS_ERTKIT;
inline const std::filesystem::path kLinuxErtkit =
    std::filesystem::path(ERT_BINARY_DIR) / "tools/ertkit/ertkit";
inline const std::filesystem::path kWineRun = ERT_WINE_RUN;
inline const std::filesystem::path kErtbench =
    std::filesystem::path(ERT_BINARY_DIR) / "bench/ertbench";

using ert_test::ReadFileBytes;
using ert_test::RunShell;
using ert_test::ScratchDir;
using ert_test::WriteFileBytes;

// Any text as one single-quoted shell word.
inline std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// program (a command line already quoted) followed by each argument quoted.
inline std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string command = program;
  for (const std::string& arg : args) command += " " + Quote(arg);
  return command;
}

// ertkit.exe under the Wine runner, as a command line's program.
inline std::string WindowsErtkitProgram() {
  return Quote(kWineRun.string()) + " " + Quote(kWindowsErtkit.string());
}

// A shell's raw wait status as an exit status; -1 for a killed process.
inline int ExitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

// The Unix root is drive Z: in every Wine prefix: /tmp/x -> Z:\tmp\x.
inline std::string WindowsPath(const std::filesystem::path& path) {
  std::string text = "Z:" + std::filesystem::absolute(path).string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// A process that holds something open: the first line of its output has
// been read, so the open is done; the rest waits in the pipe, which nobody
// reads until the end of this object.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& command)
      : pipe_(popen((command + " 2>/dev/null").c_str(), "r")) {
    char line[64] = {};
    if (pipe_ && std::fgets(line, sizeof line, pipe_)) first_line_ = line;
    if (!first_line_.empty() && first_line_.back() == '\n') first_line_.pop_back();
  }
  ~HeldOpen() {
    if (pipe_) pclose(pipe_);
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  const std::string& first_line() const { return first_line_; }

 private:
  FILE* pipe_;
  std::string first_line_;
};

inline bool HaveWine() {
  return ert_test::ShellSucceeds("command -v wine && test -x /usr/lib/wine/wine64");
}

}  // namespace wine_test
