// What the Wine tests share: the two ertkit builds, the Wine runner, shell
// quoting, and the Windows form of a Unix path.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/shell.h"

namespace wine_test {

inline const std::filesystem::path kWindowsErtkit = ERT_WINDOWS_ERTKIT;
inline const std::filesystem::path kLinuxErtkit =
    std::filesystem::path(ERT_BINARY_DIR) / "tools/ertkit/ertkit";
inline const std::filesystem::path kWineRun = ERT_WINE_RUN;

// Any text as one single-quoted shell word.
inline std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The Unix root is drive Z: in every Wine prefix: /tmp/x -> Z:\tmp\x.
inline std::string WindowsPath(const std::filesystem::path& path) {
  std::string text = "Z:" + std::filesystem::absolute(path).string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

inline bool HaveWine() {
  return ert_test::ShellSucceeds("command -v wine && test -x /usr/lib/wine/wine64");
}

}  // namespace wine_test
