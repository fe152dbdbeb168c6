// ertkit diff A B: what differs between two compound files. One line per
// element that is only in one of them or whose content differs, then the
// text streams that differ as a unified diff of their readable UTF-8 form.
// Exit status: 0 the same, 1 different, 2 wrong usage, 3 a file could not
// be read. git's external-diff call (seven arguments, nine for a rename)
// compares its two files and ends with 0 either way: git stops at any other
// status.
#include <cstdio>
#include <deque>
#include <exception>
#include <string>
#include <vector>

#include "container/error.h"
#include "container/stream_io.h"
#include "container/utf8_path.h"
#include "tools/ertkit/command_line.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/element_tree.h"
#include "tools/ertkit/sorted_listing.h"
#include "tools/ertkit/text_stream.h"
#include "tools/ertkit/unified_diff.h"

namespace ertkit {
namespace {

using container::Check;

constexpr uint32_t kRead = cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE;
constexpr size_t kMaxDepth = 256;  // far beyond any real file; a deeper one is damaged

// A stream by its bytes, or a storage.
std::string Describe(bool storage, const std::string& bytes) {
  return storage ? "storage" : "stream\t" + std::to_string(bytes.size());
}

// One storage path being compared: each side's storage there (null where
// that side has none) and its children.
struct Level {
  cfb::StoragePtr a, b;
  SortedListing in_a, in_b;
  size_t path_length = 0;  // of the walk's path text before this level
  size_t depth = 0;
};

Level EnterLevel(cfb::StoragePtr a, cfb::StoragePtr b, size_t path_length, size_t depth) {
  if (depth > kMaxDepth) {
    const cfb::IStorage& deep = a ? *a : *b;
    throw container::MakeError(deep.FilePath(), deep.ElementPath(), "storages nested too deep");
  }
  Level level{std::move(a), std::move(b), {}, {}, path_length, depth};
  if (level.a) level.in_a = SortedListing(*level.a);
  if (level.b) level.in_b = SortedListing(*level.b);
  return level;
}

cfb::StoragePtr OpenChildStorage(cfb::IStorage& parent, std::u16string_view name) {
  cfb::StoragePtr sub;
  Check(parent.OpenStorage(name, kRead, &sub), parent, name, "open storage");
  return sub;
}

std::string ReadChildStream(cfb::IStorage& parent, std::u16string_view name) {
  cfb::StreamPtr stream;
  Check(parent.OpenStream(name, kRead, &stream), parent, name, "open stream");
  return container::ReadWholeStream(*stream);
}

// A storage's class id; zeros when it cannot be read.
cfb::CLSID ClassOf(cfb::IStorage& storage) {
  cfb::STATSTG stat;
  return storage.Stat(&stat) == cfb::S_OK ? stat.clsid : cfb::CLSID{};
}

void CompareStreams(const std::string& x, const std::string& y, std::u16string_view name,
                    const std::string& path, const std::string& name_a, const std::string& name_b,
                    std::string& listing, std::string& texts) {
  if (x == y) return;
  listing += "~ " + path + "\tstream\t" + std::to_string(x.size()) + " -> " +
             std::to_string(y.size()) + "\n";
  const auto text_a = DecodeTextStream(name, x);
  const auto text_b = DecodeTextStream(name, y);
  if (text_a && text_b) {
    texts += UnifiedDiff(text_a->utf8, text_b->utf8, name_a + "/" + path, name_b + "/" + path);
    if (text_a->utf8 == text_b->utf8) {
      texts += "--- " + name_a + "/" + path + "\n+++ " + name_b + "/" + path +
               "\n  the same text, stored differently (" + FormToString(text_a->form) + " -> " +
               FormToString(text_b->form) + ")\n";
    }
  }
}

// Walks both files in step, storage by storage, in the order of their
// paths: only the storages on the way down are listed, and a stream's
// bytes are held only while it is compared.
std::string CompareTrees(const cfb::StoragePtr& a, const cfb::StoragePtr& b,
                         const std::string& name_a, const std::string& name_b, bool compare_roots) {
  std::string listing, texts;
  // A null side holds no elements.
  if (compare_roots && a && b && ClassOf(*a) != ClassOf(*b)) {
    listing += "~ \tclass id of the root\n";
  }
  std::string path;          // one text for the whole walk
  std::deque<Level> levels;  // a deque: no level is moved as more are added
  levels.push_back(EnterLevel(a, b, 0, 0));
  while (!levels.empty()) {
    Level& level = levels.back();
    const SortedListing::Child* x = level.in_a.Next();
    const SortedListing::Child* y = level.in_b.Next();
    if (!x && !y) {
      path.resize(level.path_length);
      levels.pop_back();
      continue;
    }
    // The smaller name goes first; the same name on both sides, together.
    if (x && y && level.in_a.Key(*x) != level.in_b.Key(*y)) {
      (level.in_a.Key(*x) < level.in_b.Key(*y) ? y : x) = nullptr;
    }
    const std::u16string name = x ? level.in_a.Name(*x) : level.in_b.Name(*y);
    if (x) level.in_a.Pass();
    if (y) level.in_b.Pass();
    const size_t length = path.size();
    path += cfb::NameToUtf8(name);
    const bool storage_x = x && x->storage, storage_y = y && y->storage;
    // Streams are read even when one side alone has them: a stream that
    // cannot be read fails the comparison.
    std::string bytes_x, bytes_y;
    if (x && !storage_x) bytes_x = ReadChildStream(*level.a, name);
    if (y && !storage_y) bytes_y = ReadChildStream(*level.b, name);
    cfb::StoragePtr sub_a = storage_x ? OpenChildStorage(*level.a, name) : nullptr;
    cfb::StoragePtr sub_b = storage_y ? OpenChildStorage(*level.b, name) : nullptr;
    if (!y) {
      listing += "- " + path + "\t" + Describe(storage_x, bytes_x) + "\n";
    } else if (!x) {
      listing += "+ " + path + "\t" + Describe(storage_y, bytes_y) + "\n";
    } else if (storage_x != storage_y) {
      listing += "~ " + path + "\t" + Describe(storage_x, bytes_x) + " -> " +
                 Describe(storage_y, bytes_y) + "\n";
    } else if (storage_x) {
      if (ClassOf(*sub_a) != ClassOf(*sub_b)) listing += "~ " + path + "\tstorage\tclass id\n";
    } else {
      CompareStreams(bytes_x, bytes_y, name, path, name_a, name_b, listing, texts);
    }
    if (!sub_a && !sub_b) {
      path.resize(length);
      continue;
    }
    // What lies below a storage follows it, on whichever side has it.
    path += '/';
    const size_t depth = level.depth + 1;
    levels.push_back(EnterLevel(std::move(sub_a), std::move(sub_b), length, depth));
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

// The side's root, or null for a side without elements.
cfb::StoragePtr OpenDiffSide(const std::string& name) {
  if (IsNullDevice(name)) return nullptr;
  return OpenElementTree(container::PathFromUtf8(name));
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
    const cfb::StoragePtr a = OpenDiffSide(file_a);
    const cfb::StoragePtr b = OpenDiffSide(file_b);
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
