// ertkit diff A B: what differs between two compound files. One line per
// element that is only in one of them or whose content differs, then the
// text streams that differ as a unified diff of their readable UTF-8 form.
// Exit status: 0 the same, 1 different, 2 wrong usage, 3 a file could not
// be read.
#include <cstdio>
#include <exception>
#include <set>
#include <string>

#include "container/utf8_path.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/element_tree.h"
#include "tools/ertkit/text_stream.h"
#include "tools/ertkit/unified_diff.h"
#include "tools/ertkit/usage.h"

namespace ertkit {
namespace {

std::string Describe(const ElementContent& content) {
  return content.storage ? "storage" : "stream\t" + std::to_string(content.bytes.size());
}

std::string CompareTrees(const ElementTree& a, const ElementTree& b, const std::string& name_a,
                         const std::string& name_b) {
  std::set<ElementKey> keys;
  for (const auto& [key, content] : a.elements) keys.insert(key);
  for (const auto& [key, content] : b.elements) keys.insert(key);
  std::string listing, texts;
  if (a.root_clsid != b.root_clsid) listing += "~ \tclass id of the root\n";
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

}  // namespace

int Diff(const Args& args) {
  if (args.size() != 2) return UsageError("diff");
  try {
    const ElementTree a = ReadElementTree(container::PathFromUtf8(args[0]));
    const ElementTree b = ReadElementTree(container::PathFromUtf8(args[1]));
    const std::string out = CompareTrees(a, b, args[0], args[1]);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (std::fflush(stdout) != 0) return kExitStopped;
    return out.empty() ? kExitDone : kExitPartial;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ertkit diff: %s\n", error.what());
    return kExitStopped;
  }
}

}  // namespace ertkit
