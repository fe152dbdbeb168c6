// Runs the built ertkit from a test: its exit status and what it printed;
// with the file helpers every ertkit test uses.
#pragma once

#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "container/cfb/tests/cfb_test_util.h"
#include "tests/support/file_bytes.h"

namespace ertkit::testing {

using ert_test::FolderFileBytes;
using ert_test::ReadFileBytes;
using ert_test::WriteFileBytes;

inline const std::filesystem::path kErtkit =
    std::filesystem::path(ERT_BINARY_DIR) / "tools/ertkit/ertkit";
// The generator of the tests' inputs.
inline const std::filesystem::path kErtbench =
    std::filesystem::path(ERT_BINARY_DIR) / "bench/ertbench";

struct Result {
  int status = -1;
  std::string out;
};

inline Result Shell(const std::string& command) {
  Result result;
  int status = -1;
  result.out = cfb::testing::RunShell(command, &status);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;  // -1: killed
  return result;
}

// Standard output and standard error together.
inline Result Ertkit(const std::string& args) {
  return Shell(kErtkit.string() + " " + args + " 2>&1");
}
// Standard output alone (standard error dropped).
inline Result ErtkitOut(const std::string& args) {
  return Shell(kErtkit.string() + " " + args + " 2>/dev/null");
}

// ertbench's generator: "gen ..." with its exit status and all it printed.
inline Result Ertbench(const std::string& args) {
  return Shell(kErtbench.string() + " " + args + " 2>&1");
}

inline std::string Q(const std::filesystem::path& path) { return cfb::testing::ShellQuote(path); }

// Any text as one shell word, single quotes inside it included.
inline std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace ertkit::testing
