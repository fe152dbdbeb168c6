// The arguments of one command, read by the rules every command shares. The
// options are those of the command's help entry (usage.cpp): "--out DIR"
// takes a value, given as "--out DIR" or "--out=DIR"; "--json" takes none.
// "-h" and "--help" anywhere before "--" ask for the command's help; "--"
// ends the options, so that an operand may start with "-".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/ertkit/commands.h"

namespace ertkit {

struct CommandLine {
  // Set when the command has nothing left to do but return this status:
  // its help was printed (0), or a wrong use was named with the usage line (2).
  std::optional<int> exit;
  std::vector<std::string> operands;
  std::vector<std::pair<std::string, std::string>> options;  // as given; "" for a flag

  bool Has(std::string_view name) const;
  // The values of an option, in the order given.
  std::vector<std::string> Values(std::string_view name) const;
  // The last value given, if any.
  std::optional<std::string> Value(std::string_view name) const;
};

// Reads `args` of `command`, which takes `min_operands` to `max_operands`
// operands. Messages go to standard error, help to standard output.
CommandLine ParseCommandLine(std::string_view command, const Args& args, size_t min_operands,
                             size_t max_operands);

// "ertkit <command>: <message>" and the command's usage line on standard
// error; returns the status of wrong usage.
int WrongUse(std::string_view command, const std::string& message);

}  // namespace ertkit
