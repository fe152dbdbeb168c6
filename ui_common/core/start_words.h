// The one argument a window program takes: the file or folder to start with
// (`karvel FILE`, `ostrina FOLDER`), read the same way by both front-ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ui_common {

struct StartWords {
  std::string path;                // "" when none was given
  std::optional<int> exit_status;  // set when the program ends at once
  std::string usage_line;          // "usage: ...\n", printed when exit_status is set
  bool usage_to_stdout = false;    // --help: standard output; a wrong call: standard error
};

// The arguments after the program's name. "--help" alone: the usage (exit
// 0); more than one argument, or an unknown option: the usage (exit 2); "--"
// ends the options, so a file may be named "--help". `usage` is the text
// after "usage: ", such as "karvel [1Cv7.MD]".
StartWords ReadStartWords(const std::vector<std::string>& arguments, const std::string& usage);

}  // namespace ui_common
