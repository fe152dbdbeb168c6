/*
 * Splits one command's arguments into options and operands, using the command's own help entry as
 * the table of known options. ParseCommandLine finds that entry and walks the arguments once;
 * options and operands may be mixed. A wrong use is printed through WrongUse and its status stored
 * in exit, so a caller must test exit before it uses the rest, which may be half filled.
 */
#include "tools/ertkit/command_line.h"

#include <algorithm>
#include <cstdio>

#include "tools/ertkit/usage.h"

namespace ertkit {
namespace {

struct OptionSpec {
  std::string_view name;        // "--out"
  std::string_view value_name;  // "DIR"; empty for a flag
};

std::vector<OptionSpec> OptionsOf(const CommandHelp& command) {
  std::vector<OptionSpec> specs;
  for (const OptionHelp& option : command.options) {
    // Split at the first space: "--out DIR" gives the name "--out" and the value name "DIR", while
    // "--json" has no space and becomes a flag.
    const size_t space = option.option.find(' ');
    if (space == std::string_view::npos) {
      specs.push_back({option.option, {}});
    } else {
      specs.push_back({option.option.substr(0, space), option.option.substr(space + 1)});
    }
  }
  return specs;
}

// The operands' names in the synopsis: "cat FILE PATH" -> FILE, PATH; the
// words in brackets are options.
std::vector<std::string> OperandNames(std::string_view synopsis) {
  std::vector<std::string> names;
  // Words count only at depth 0: in "unpack [--text] FILE DIR" the bracket raises depth to 1, so
  // "--text" is passed over and FILE and DIR remain.
  int depth = 0;
  size_t i = synopsis.find(' ');  // after the command's name
  while (i != std::string_view::npos && i < synopsis.size()) {
    const char c = synopsis[i];
    if (c == '[' || c == ']' || c == ' ') {
      depth += c == '[' ? 1 : c == ']' ? -1 : 0;
      ++i;
      continue;
    }
    size_t end = synopsis.find_first_of(" []", i);
    if (end == std::string_view::npos) end = synopsis.size();
    if (depth == 0) names.emplace_back(synopsis.substr(i, end - i));
    i = end;
  }
  return names;
}

}  // namespace

bool CommandLine::Has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(),
                     [name](const auto& option) { return option.first == name; });
}

std::vector<std::string> CommandLine::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [option, value] : options) {
    if (option == name) values.push_back(value);
  }
  return values;
}

std::optional<std::string> CommandLine::Value(std::string_view name) const {
  const std::vector<std::string> values = Values(name);
  if (values.empty()) return std::nullopt;
  return values.back();
}

int WrongUse(std::string_view command, const std::string& message) {
  // A string_view need not end in a NUL, so its length is passed as the precision.
  std::fprintf(stderr, "ertkit %.*s: %s\n", static_cast<int>(command.size()), command.data(),
               message.c_str());
  return UsageError(command);
}

CommandLine ParseCommandLine(std::string_view command, const Args& args, size_t min_operands,
                             size_t max_operands) {
  CommandLine line;
  const CommandHelp* help = FindCommand(command);
  const std::vector<OptionSpec> specs = help ? OptionsOf(*help) : std::vector<OptionSpec>{};
  auto fail = [&](const std::string& message) {
    line.exit = WrongUse(command, message);
    return line;
  };
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument also lands here, as it does not start with "-", and is refused. A lone "-"
    // is an operand.
    if (options_end || arg == "-" || !arg.starts_with("-")) {
      if (arg.empty()) return fail("an empty argument");
      line.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // Help ends the reading at once, but a fault in an earlier argument is reported first. Output
    // that cannot be flushed turns the status into kExitStopped.
    if (arg == "-h" || arg == "--help") {
      const std::string text = help ? CommandHelpText(*help) : std::string();
      std::fputs(text.c_str(), stdout);
      line.exit = std::fflush(stdout) == 0 ? kExitDone : kExitStopped;
      return line;
    }
    // Only the first "=" splits, so "--out=a=b" has the value "a=b"; without one, name is the
    // whole argument.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const auto spec = std::find_if(specs.begin(), specs.end(),
                                   [&name](const OptionSpec& s) { return s.name == name; });
    if (name == "--help") return fail("option --help takes no value");
    if (spec == specs.end()) return fail("unknown option " + name);
    if (spec->value_name.empty()) {
      if (equals != std::string::npos) return fail("option " + name + " takes no value");
      line.options.emplace_back(name, "");
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like: "--out --json" gives --out the value
      // "--json".
      value = args[++i];
    } else {
      return fail("option " + name + " needs a value (" + std::string(spec->value_name) + ")");
    }
    if (value.empty()) return fail("option " + name + " has an empty value");
    line.options.emplace_back(name, std::move(value));
  }
  // Counted after the loop, so help and option faults come first; operands[max_operands] is the
  // first one too many.
  if (line.operands.size() > max_operands) {
    return fail("unexpected argument \"" + line.operands[max_operands] + "\"");
  }
  if (line.operands.size() < min_operands) {
    // A call with no operands at all gets the usage line alone.
    if (line.operands.empty() && args.empty()) {
      line.exit = UsageError(command);
      return line;
    }
    const std::vector<std::string> names =
        help ? OperandNames(help->synopsis) : std::vector<std::string>{};
    // The number of operands given is the index of the first missing one: "cat" with one operand
    // gives 1, which names PATH.
    const size_t missing = line.operands.size();
    return fail("missing " + (missing < names.size() ? names[missing] : std::string("argument")));
  }
  return line;
}

}  // namespace ertkit
