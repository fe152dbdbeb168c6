// Shell commands run from a test.
#pragma once

#include <filesystem>
#include <string>

namespace ert_test {

// A shell command's standard output; *status gets pclose's result.
std::string RunShell(const std::string& command, int* status = nullptr);

// True when the shell command exits with status 0; its output is dropped.
bool ShellSucceeds(const std::string& command);

// True when the platform's structured storage can be asked through the stg
// tool at `stg` (../shared/stg): the tool is there, and Wine (64-bit),
// mingw-w64 and make to build and run its programs.
bool CanRunStg(const std::filesystem::path& stg);

}  // namespace ert_test
