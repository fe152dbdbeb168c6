/*
 * Holds the help of the command line as tables and renders it in several shapes: a short usage,
 * the program's help, one command's help, a usage error and a manual page. The tables are the
 * single source for these, so a new command or option is described once, in kCommands or an option
 * table. The plain-text functions lay out the strings with Indented, while ManualPage passes them
 * through Roff and RoffSynopsis and puts the results into a template at marker lines.
 */
#include "tools/ertkit/usage.h"

#include <cstdio>

#include "tools/ertkit/commands.h"

namespace ertkit {
namespace {

// The texts are broken by hand, and a renderer adds the indent, so they carry neither leading
// spaces nor a final line feed. A line may start with a dot, as the one with .ertkit/manifest
// does, because Roff protects it.
constexpr OptionHelp kUnpackOptions[] = {
    {"--text",
     "Also write each text stream as <name>.txt in UTF-8 with LF line ends, and\n"
     ".ertkit/manifest and .ertkit/layout, so that pack gives back the file."},
    {"--source",
     "Write a source tree named by the configuration's objects instead: folders\n"
     "by kind and identifier (Документы/ВСД/Форма/Диалог.txt), each object's\n"
     "description in its Описание.txt, the rest of the metadata in\n"
     "Конфигурация.txt, texts only as UTF-8 .txt with LF line ends, binary\n"
     "streams as .mxl, .bmp, .bin; .ertkit/source records where each element went."},
    {"--force",
     "With --text, overwrite the files edited since the earlier unpack, and those\n"
     "at an element's name that no unpack wrote, in place of stopping. With\n"
     "--source, replace the files of the earlier unpack --source in DIR."},
};

constexpr OptionHelp kPackOptions[] = {
    {"--strict",
     "Stop (status 3, FILE untouched) at any entry that would be left out,\n"
     "instead of a warning line for each."},
};

constexpr OptionHelp kListOptions[] = {
    {"--json", "Print one JSON document instead of the lines."},
};

// The first word of an option comes out bold in the manual page and the value's name after it in
// italics, so the two must be separated by a space.
constexpr OptionHelp kExportOptions[] = {
    {"--out DIR", "Write the files into DIR instead of OutExtForms next to MD."},
    {"--pictures", "Give each file the pictures its dialog shows, as the window's option does."},
    {"--only ID,...",
     "Export only the entries with these ids, separated by commas; an id MD\n"
     "lacks is wrong use (status 2), found before anything is written."},
    {"--json", "Print one JSON document instead of the status lines."},
};

constexpr OptionHelp kOptimizeOptions[] = {
    {"--dry-run", "Change nothing; print what a real run would print, with the exact sizes."},
    {"--any-case", "Also take .ERT, .Ert and any other letter case of .ert."},
    {"--backup DIR",
     "Copy each file to DIR, at its path below TREE, before it is replaced; DIR\n"
     "must lie outside TREE, and a file whose copy exists already is skipped."},
    {"--json", "Print one JSON document instead of the log lines."},
};

// The order here is the order in the usage, the help and the manual page. The synopsis has to
// start with the command's name, since RoffSynopsis sets its first word in bold and UsageError
// prints it right after "ertkit". A summary has no final period, because Sentence adds one. In a
// description an empty line starts a new paragraph of the manual page.
constexpr CommandHelp kCommands[] = {
    {"tree",
     "tree FILE",
     "every element, depth first: path<TAB>storage|stream<TAB>size",
     "Lists every storage and stream of the compound file FILE, depth first, one a\n"
     "line: its path with '/' between the names, a tab, storage or stream, a tab,\n"
     "and the size in bytes.",
     {}},
    {"cat",
     "cat FILE PATH",
     "one stream's bytes to standard output",
     "Writes the bytes of the stream PATH (names joined with '/') of the compound\n"
     "file FILE to standard output, unchanged.",
     {}},
    {"unpack", "unpack [--text|--source] [--force] FILE DIR", "compound file to folder tree",
     "Writes each storage of FILE as a folder and each stream as a file of its\n"
     "bytes. Names a file system cannot hold are escaped as %XX. Each file is\n"
     "written whole and renamed into place, never over a file another program\n"
     "saved there meanwhile (that stops the unpack, naming it); a link in DIR (at\n"
     "an element's name or on the way to it) is refused, never written through,\n"
     "and the temporaries killed runs left in DIR are removed. With --text DIR\n"
     "must be new, empty, or an earlier unpack --text: only the files its manifest\n"
     "lists are replaced, those of elements FILE no longer has removed, anything\n"
     "else (.git, your own files) kept. Files edited since and not packed stop the\n"
     "unpack with status 2 and a list, before anything is written.",
     kUnpackOptions},
    {"pack", "pack [--strict] DIR FILE", "folder tree to compound file",
     "Packs the folder DIR into the compound file FILE: folders become storages,\n"
     "regular files streams. FILE is made whole in memory and then replaces an\n"
     "existing FILE at once; a failure leaves it as it was. For a folder of\n"
     "unpack --text, an edited <name>.txt (LF or CR LF, with or without a UTF-8\n"
     "byte-order mark) is written back in Windows-1251 in the stream's recorded\n"
     "form, and unedited streams keep their bytes.\n\n"
     "Left out, each with a warning line: symbolic links (never followed),\n"
     "FIFOs, devices, sockets, and hidden entries (.git; no element's file starts\n"
     "with a dot). In a folder of unpack --text also what the manifest does not\n"
     "list and is no new element: editors' backups (*~, *.bak, *.orig, *.rej,\n"
     "*.swp, *.swo, #*#), Thumbs.db, ehthumbs.db, desktop.ini, *.md, README*,\n"
     "LICENSE*, and names a compound file cannot hold (over 31 characters, or\n"
     "with / \\ : !). Elsewhere such a name stops the pack.\n\n"
     "A tree of unpack --source is packed from its record: texts in UTF-8 (LF or\n"
     "CR LF), the metadata joined from Конфигурация.txt and each @<folder>'s\n"
     "Описание.txt. A broken brace list, a description whose identifier is not\n"
     "its folder's name, a missing file or one that belongs to no element stops\n"
     "the pack (status 3) naming the file and line; FILE is left as it was.",
     kPackOptions},
    {"diff",
     "diff A B",
     "elements and texts that differ",
     "Prints one line per element only in A (-), only in B (+) or different (~),\n"
     "then a unified diff of each text stream that differs. Status 0 when nothing\n"
     "differs, 1 when something does. A or B given as /dev/null (or NUL on\n"
     "Windows) is an empty file.\n"
     "\n"
     "Called by git as its external diff, with the seven arguments PATH OLD-FILE\n"
     "OLD-HEX OLD-MODE NEW-FILE NEW-HEX NEW-MODE, it compares OLD-FILE with\n"
     "NEW-FILE, names them a/PATH and b/PATH (b/NEW-PATH after the two more of a\n"
     "rename), and ends with status 0 whether they differ or not, as git\n"
     "requires.",
     {}},
    {"show",
     "show FILE",
     "the whole compound file as one text, for git's textconv",
     "Prints every element of FILE (a 1Cv7.MD, an .ert, any compound file) in\n"
     "the order tree lists them, each under a heading line \"== PATH  ...\": a\n"
     "storage as \"== PATH/  storage\" (with \"class\" and its id when it has\n"
     "one; the root first, as \"== /\"), an empty stream as \"empty\", a text\n"
     "stream as \"text\" and its form (as unpack --text records it), then its\n"
     "text in UTF-8 with every line end (CR LF, lone CR or LF) one LF, any other\n"
     "stream as one line \"binary, N bytes, sha256 HEX\". Control characters\n"
     "and % in names are written %XX. The same file gives the same text on every\n"
     "run and system.\n"
     "\n"
     "A stream is a text when it holds no control bytes but TAB, CR and LF, no\n"
     "zero byte but one at its end, and (a module text) inflates; a stream 1C\n"
     "does not write as text (it does so with module texts, Dialog Stream, Main\n"
     "MetaData Stream, Container.Contents and Container.Profile) must also hold\n"
     "no 0x98, which Windows-1251 leaves unassigned. Texts are read as\n"
     "Windows-1251, without a length prefix and a trailing zero byte.\n"
     "\n"
     "One stream is held in memory at a time and printed before the next is\n"
     "read; on an error what was printed stays, standard error names the file\n"
     "and the element, and the status is 3. Only a regular file is opened.",
     {}},
    {"list", "list MD [--json]", "Karvel's catalogue of a 1Cv7.MD",
     "Prints the window caption Karvel shows for the configuration MD, then its\n"
     "built-in reports and processings, one a line. Only reads MD.",
     kListOptions},
    {"export", "export MD [--out DIR] [--pictures] [--only ID,...] [--json]",
     "built-in reports and processings to .ert files",
     "Exports the entries of the configuration MD as Karvel does, each as\n"
     "<name>.ert, into the folder OutExtForms next to MD, and prints the path of\n"
     "each file once it is in place, then the count. A file appears under its\n"
     "name only whole, keeps the ACL and attributes of the file it replaces, and\n"
     "never replaces one that another program saved after the export began: the\n"
     "export stops there and names it.",
     kExportOptions},
    {"optimize", "optimize TREE [--dry-run] [--any-case] [--backup DIR] [--json]",
     "shrink .ert files in place",
     "Runs Ostrina over the folder TREE: every file whose path contains .ert and\n"
     "whose dialog needs no configuration metadata gets the built-in metadata\n"
     "stream of 1,120 bytes. Prints one line per file that became smaller (path,\n"
     "old/new size, share saved) and per file or folder skipped with the reason\n"
     "(a folder that cannot be listed, a pipe or device: \"не обычный файл\"),\n"
     "then the summary. A rewrite keeps the file's owner, group, mode, ACL and\n"
     "extended attributes (or skips the file), and a file another program saves\n"
     "during the run keeps that save. Status 1 when a file or folder was\n"
     "skipped, 3 when TREE itself cannot be listed.",
     kOptimizeOptions},
    {"restore",
     "restore DIR TREE",
     "put back the originals of optimize --backup",
     "Puts back each original that optimize --backup DIR kept, where its\n"
     "optimized file in TREE is unchanged since the run, and prints one line per\n"
     "file. Reads and writes only inside DIR and TREE: a recorded path that is\n"
     "absolute or holds '..', a link on the way, a link to a file outside TREE,\n"
     "a FIFO or a device is left alone with its reason. Temporaries that killed\n"
     "runs left in the folders it writes are removed. Status 1 when a file was\n"
     "left alone.",
     {}},
};

// The texts end without a period, because ManualPage adds one and ProgramHelp prints them as they
// are.
constexpr ExitStatusHelp kExitStatuses[] = {
    {kExitDone, "all done (diff: the files are the same)"},
    {kExitPartial, "done, but some files were skipped or failed (diff: the files differ)"},
    {kExitUsage, "wrong usage; a usage line on standard error"},
    {kExitStopped,
     "an error stopped the run; standard error names the file, the element\n"
     "and the cause"},
};

// Puts indent before each line that is not empty, so that blank lines get no trailing spaces, and
// ends the last line with a line feed. With an indent of two spaces, "a\n\nb" becomes "  a\n\n
// b\n".
std::string Indented(std::string_view text, std::string_view indent) {
  std::string out;
  size_t start = 0;
  // The <= lets the loop run once for an empty text, which gives a single line feed. A text that
  // already ends in one gets a blank line after it, as start then equals the size. After the last
  // line start is one past the size, and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (!line.empty()) out.append(indent).append(line);
    out += '\n';
    start = end + 1;
  }
  return out;
}

// Text for roff: a backslash is written \e, a minus \-, and a line that would
// start with a control character is protected by \&.
std::string Roff(std::string_view text) {
  std::string out;
  // Starts as true because the result is taken to begin a line of the page.
  bool line_start = true;
  for (const char c : text) {
    // The guard goes out before the character itself, which the branches below still handle. A
    // line ".ertkit/manifest" becomes "\&.ertkit/manifest", where roff would otherwise take the
    // dot for the start of a request and drop the text.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

// A synopsis with the command and the options in bold, the arguments in
// italics: "export MD [--out DIR]" -> \fBexport\fR \fIMD\fR [\fB\-\-out\fR \fIDIR\fR].
std::string RoffSynopsis(std::string_view synopsis) {
  std::string out;
  size_t i = 0;
  bool first = true;
  while (i < synopsis.size()) {
    const char c = synopsis[i];
    // Spaces and brackets are copied outside the font changes. A bar does not separate words, so
    // "--text|--source" is one word and comes out bold as a whole.
    if (c == ' ' || c == '[' || c == ']') {
      out += c;
      ++i;
      continue;
    }
    size_t end = synopsis.find_first_of(" []", i);
    if (end == std::string_view::npos) end = synopsis.size();
    const std::string_view word = synopsis.substr(i, end - i);
    // The first word is bold even without a dash, as it is the command's name; further words are
    // bold when they start with a dash, and italic otherwise.
    const bool literal = first || word.starts_with("-");
    out += literal ? "\\fB" : "\\fI";
    out += Roff(word);
    // Back to roman after each word, so that the brackets and spaces between words stay plain.
    out += "\\fR";
    first = false;
    i = end;
  }
  return out;
}

// "shrink .ert files in place" -> "Shrink .ert files in place."
std::string Sentence(std::string_view summary) {
  std::string out(summary);
  // Changes ASCII letters alone; a summary that starts with a capital or with another character
  // keeps it.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out + ".";
}

// Replaces the first place where marker is followed by a line feed. That line feed goes too, so
// text must bring its own, or the next line of the page would run on from it. A page without the
// marker stays as it is, with no error.
void ReplaceLine(std::string& page, std::string_view marker, const std::string& text) {
  const std::string line = std::string(marker) + "\n";
  const size_t at = page.find(line);
  if (at != std::string::npos) page.replace(at, line.size(), text);
}

}  // namespace

std::span<const CommandHelp> Commands() { return kCommands; }

// The name must match exactly, case included. The result points into the static table, so it stays
// valid and must not be freed; an unknown name gives nullptr, which the caller has to check.
const CommandHelp* FindCommand(std::string_view name) {
  for (const CommandHelp& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::span<const ExitStatusHelp> ExitStatuses() { return kExitStatuses; }

// ERTKIT_VERSION has to be a macro that expands to a string literal, since it is joined to its
// neighbours at compile time.
std::string VersionText() { return "ertkit " ERTKIT_VERSION "\n"; }

std::string ShortUsage() {
  std::string out = "usage: ertkit COMMAND ARGS...   (ertkit --help, ertkit COMMAND --help)\n";
  // append returns the string itself, so the += at the end adds the line feed to out.
  for (const CommandHelp& command : kCommands)
    out.append("  ertkit ").append(command.synopsis) += '\n';
  return out;
}

std::string ProgramHelp() {
  std::string out =
      "usage: ertkit COMMAND ARGS...\n"
      "       ertkit COMMAND --help\n"
      "       ertkit --version\n"
      "\n"
      "The compound files of 1C:Enterprise 7.7 on the command line: the element\n"
      "tree of a file, Karvel's catalogue and export of a configuration's built-in\n"
      "reports, Ostrina's shrinking of external report files.\n"
      "\n"
      "Every command takes -h or --help. An option's value follows it as the next\n"
      "argument or after '=' (--out DIR, --out=DIR); options and the other\n"
      "arguments may come in any order, and \"--\" ends the options, so that a file\n"
      "named -x is given as: ertkit tree -- -x.\n"
      "\n"
      "Commands:\n";
  for (const CommandHelp& command : kCommands) {
    out.append("  ").append(command.synopsis) += '\n';
    out.append("      ").append(command.summary) += '\n';
  }
  out += "\nExit statuses:\n";
  for (const ExitStatusHelp& exit : kExitStatuses) {
    // Lines after the first line up under its text.
    const std::string text = Indented(exit.text, "     ");
    // The first line stands after two spaces, the status and two more, five columns for a status
    // of one digit. The cut removes the five spaces Indented put before it, while later lines keep
    // theirs and line up. An exit text must therefore not start with an empty line, which gets no
    // indent to cut.
    out.append("  ").append(std::to_string(exit.status)).append("  ").append(text.substr(5));
  }
  return out;
}

std::string CommandHelpText(const CommandHelp& command) {
  std::string out = "usage: ertkit ";
  out.append(command.synopsis).append("\n\n");
  out.append(Sentence(command.summary)).append("\n\n");
  // With an empty indent the call just makes sure that the description ends in a line feed.
  out += Indented(command.description, "");
  // A command without options gets no empty "Options:" heading.
  if (!command.options.empty()) {
    out += "\nOptions:\n";
    for (const OptionHelp& option : command.options) {
      out.append("  ").append(option.option) += '\n';
      out += Indented(option.text, "      ");
    }
  }
  return out;
}

// Prints the usage line and returns the status, so that a caller can return the result directly.
// For a name that is not in the table the name itself stands in for the synopsis.
int UsageError(std::string_view command) {
  const CommandHelp* help = FindCommand(command);
  // A copy, because fprintf needs a terminating zero and a string_view does not promise one.
  const std::string synopsis(help ? help->synopsis : command);
  std::fprintf(stderr, "usage: ertkit %s\n", synopsis.c_str());
  return kExitUsage;
}

// Builds the three generated parts first and then puts them into the template, which has to hold
// the lines @SYNOPSIS@, @COMMANDS@ and @EXIT STATUS@. The page takes its text from the same tables
// as --help.
std::string ManualPage(std::string_view page_template) {
  std::string page(page_template);
  std::string synopsis;
  for (const CommandHelp& command : kCommands) {
    // The .br breaks the line before each synopsis; without it roff would fill them all into one
    // paragraph.
    synopsis += ".br\n\\fBertkit\\fR " + RoffSynopsis(command.synopsis) + "\n";
  }
  synopsis += ".br\n\\fBertkit\\fR [\\fIcommand\\fR] \\fB\\-\\-help\\fR\n";
  synopsis += ".br\n\\fBertkit\\fR \\fB\\-\\-version\\fR\n";
  std::string commands;
  for (const CommandHelp& command : kCommands) {
    // The line after .TP is the tag, here the synopsis, and what follows is indented under it.
    commands += ".TP\n" + RoffSynopsis(command.synopsis) + "\n";
    commands += Roff(Sentence(command.summary)) + "\n";
    size_t start = 0;
    const std::string_view text = command.description;
    // Paragraphs within the command's entry.
    while (start < text.size()) {
      // Cuts the description at blank lines. Each paragraph goes through Roff by itself, so its
      // first character counts as the start of a line and is protected there.
      size_t end = text.find("\n\n", start);
      if (end == std::string_view::npos) end = text.size();
      commands += Roff(text.substr(start, end - start)) + "\n";
      start = end + 2;
      // .IP keeps the next paragraph at the entry's indent. It is written just when more text
      // follows, so the entry does not end in an empty paragraph.
      if (start < text.size()) commands += ".IP\n";
    }
    for (const OptionHelp& option : command.options) {
      // .RS and .RE move the option one level in, below its command, and return to the old margin
      // for what comes next.
      commands += ".RS\n.TP\n" + RoffSynopsis(option.option) + "\n" + Roff(option.text) + "\n.RE\n";
    }
  }
  std::string exits;
  for (const ExitStatusHelp& exit : kExitStatuses) {
    // .B sets the status, as the tag, in bold. The period closes the text from the table.
    exits += ".TP\n.B " + std::to_string(exit.status) + "\n" + Roff(exit.text) + ".\n";
  }
  ReplaceLine(page, "@SYNOPSIS@", synopsis);
  ReplaceLine(page, "@COMMANDS@", commands);
  ReplaceLine(page, "@EXIT STATUS@", exits);
  return page;
}

}  // namespace ertkit
