// Shell commands run from a test.
#pragma once

#include <string>

namespace ert_test {

// A shell command's standard output; *status gets pclose's result.
std::string RunShell(const std::string& command, int* status = nullptr);

}  // namespace ert_test
