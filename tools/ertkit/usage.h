// What ertkit says about its own use: `ertkit --help`, `ertkit COMMAND
// --help`, the usage line of a wrong call, and the manual page ertkit(1),
// which the build makes from the same table (usage_manpage.cpp), so that the
// two cannot say different things.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ertkit {

struct OptionHelp {
  std::string_view option;  // "--out DIR"
  std::string_view text;    // one sentence
};

struct CommandHelp {
  std::string_view name;         // "export"
  std::string_view synopsis;     // after "ertkit ": "export MD [--out DIR] ..."
  std::string_view summary;      // one line, no final period
  std::string_view description;  // lines of at most 76 characters; "\n\n" parts paragraphs
  std::span<const OptionHelp> options;
};

struct ExitStatusHelp {
  int status;
  std::string_view text;
};

// Every command, in the order the help lists them.
std::span<const CommandHelp> Commands();
// nullptr for a name that is no command.
const CommandHelp* FindCommand(std::string_view name);
// The exit statuses every command shares.
std::span<const ExitStatusHelp> ExitStatuses();

// `ertkit --help`: the commands with their synopses and summaries, and the
// exit statuses.
std::string ProgramHelp();
// `ertkit COMMAND --help`: its usage line, summary, description, options.
std::string CommandHelpText(const CommandHelp& command);
// `ertkit --version`: "ertkit <version>" and a line break.
std::string VersionText();
// The short list that a call without a command gets on standard error.
std::string ShortUsage();

// Prints "usage: ertkit <synopsis>" of the command to standard error and
// returns the status of wrong usage.
int UsageError(std::string_view command);

// The manual page in man(7) markup: the template's lines "@SYNOPSIS@",
// "@COMMANDS@" and "@EXIT STATUS@" replaced by the table's text.
std::string ManualPage(std::string_view page_template);

}  // namespace ertkit
