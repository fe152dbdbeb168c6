// ertkit diff A B: what differs between two compound files. One line per
// element that is only in one of them or whose content differs, then the
// text streams that differ as a unified diff of their readable UTF-8 form.
// Exit status: 0 the same, 1 different, 2 wrong usage, 3 a file could not
// be read. git's external-diff call (seven arguments, nine for a rename)
// compares its two files and ends with 0 either way: git stops at any other
// status.
#include <cstdio>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "container/utf8_path.h"
#include "tools/ertkit/command_line.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/element_tree.h"
#include "tools/ertkit/text_stream.h"
#include "tools/ertkit/unified_diff.h"

namespace ertkit {
namespace {

std::string Describe(const ElementContent& content) {
  return content.storage ? "storage" : "stream\t" + std::to_string(content.bytes.size());
}

std::string CompareTrees(const ElementTree& a, const ElementTree& b, const std::string& name_a,
                         const std::string& name_b, bool compare_roots) {
  std::set<ElementKey> keys;
  for (const auto& [key, content] : a.elements) keys.insert(key);
  for (const auto& [key, content] : b.elements) keys.insert(key);
  std::string listing, texts;
  if (compare_roots && a.root_clsid != b.root_clsid) listing += "~ \tclass id of the root\n";
  for (const ElementKey& key : keys) {
    const auto in_a = a.elements.find(key), in_b = b.elements.find(key);
    const std::string path = KeyText(key);
    if (in_b == b.elements.end()) {
      listing += "- " + path + "\t" + Describe(in_a->second) + "\n";
      continue;
    }
    if (in_a == a.elements.end()) {
      listing += "+ " + path + "\t" + Describe(in_b->second) + "\n";
      continue;
    }
    const ElementContent &x = in_a->second, &y = in_b->second;
    if (x.storage != y.storage) {
      listing += "~ " + path + "\t" + Describe(x) + " -> " + Describe(y) + "\n";
      continue;
    }
    if (x.storage) {
      if (x.clsid != y.clsid) listing += "~ " + path + "\tstorage\tclass id\n";
      continue;
    }
    if (x.bytes == y.bytes) continue;
    listing += "~ " + path + "\tstream\t" + std::to_string(x.bytes.size()) + " -> " +
               std::to_string(y.bytes.size()) + "\n";
    const auto text_a = DecodeTextStream(key.back(), x.bytes);
    const auto text_b = DecodeTextStream(key.back(), y.bytes);
    if (text_a && text_b) {
      texts += UnifiedDiff(text_a->utf8, text_b->utf8, name_a + "/" + path, name_b + "/" + path);
      if (text_a->utf8 == text_b->utf8) {
        texts += "--- " + name_a + "/" + path + "\n+++ " + name_b + "/" + path +
                 "\n  the same text, stored differently (" + FormToString(text_a->form) + " -> " +
                 FormToString(text_b->form) + ")\n";
      }
    }
  }
  return listing + texts;
}

// "/dev/null" (and NUL on Windows) is git's name for the side of an added
// or deleted file: a file without elements.
bool IsNullDevice(const std::string& name) {
  if (name == "/dev/null") return true;
#ifdef _WIN32
  if (name.size() == 3 && (name[0] | 0x20) == 'n' && (name[1] | 0x20) == 'u' &&
      (name[2] | 0x20) == 'l') {
    return true;
  }
#endif
  return false;
}

ElementTree ReadDiffSide(const std::string& name) {
  if (IsNullDevice(name)) return {};
  return ReadElementTree(container::PathFromUtf8(name));
}

}  // namespace

int Diff(const Args& args) {
  const CommandLine line = ParseCommandLine("diff", args, 2, 9);
  if (line.exit) return *line.exit;
  const std::vector<std::string>& operands = line.operands;
  const bool from_git = operands.size() == 7 || operands.size() == 9;
  if (!from_git && operands.size() != 2) {
    return WrongUse("diff",
                    "two files, or git's seven or nine arguments of an external diff; given " +
                        std::to_string(operands.size()));
  }
  // git: PATH OLD-FILE OLD-HEX OLD-MODE NEW-FILE NEW-HEX NEW-MODE, and for a
  // renamed file also NEW-PATH and the rename's description.
  const std::string& file_a = from_git ? operands[1] : operands[0];
  const std::string& file_b = from_git ? operands[4] : operands[1];
  const std::string name_a = from_git ? "a/" + operands[0] : file_a;
  const std::string name_b = from_git ? "b/" + operands[operands.size() == 9 ? 7 : 0] : file_b;
  try {
    const ElementTree a = ReadDiffSide(file_a);
    const ElementTree b = ReadDiffSide(file_b);
    // An absent side has no root whose class id could differ.
    const bool compare_roots = !IsNullDevice(file_a) && !IsNullDevice(file_b);
    std::string out = CompareTrees(a, b, name_a, name_b, compare_roots);
    // The first line names the file, and tells of a rename that changed nothing.
    if (from_git && (!out.empty() || operands.size() == 9)) {
      out = "ertkit diff " + name_a + " " + name_b + "\n" + out;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (std::fflush(stdout) != 0) return kExitStopped;
    return out.empty() || from_git ? kExitDone : kExitPartial;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ertkit diff: %s\n", error.what());
    return kExitStopped;
  }
}

}  // namespace ertkit
