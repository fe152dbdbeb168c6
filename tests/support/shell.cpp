/*
 * Runs commands through popen and judges them by the status pclose returns.
 */
#include "tests/support/shell.h"

#include <cstdio>

namespace ert_test {

std::string RunShell(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // *status stays as the caller set it, hence the -1 in ShellSucceeds.
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int rc = pclose(pipe);
  if (status) *status = rc;
  return out;
}

bool ShellSucceeds(const std::string& command) {
  int status = -1;
  // The braces make the redirection cover every part of a command like "a && b".
  RunShell("{ " + command + "; } >/dev/null 2>&1", &status);
  return status == 0;
}

bool CanRunStg(const std::filesystem::path& stg) {
  return std::filesystem::exists(stg) &&
         ShellSucceeds(
             "command -v wine && test -x /usr/lib/wine/wine64 && "
             "command -v x86_64-w64-mingw32-g++ && command -v make");
}

}  // namespace ert_test
