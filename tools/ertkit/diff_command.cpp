// ertkit diff A B: what differs between two compound files. One line per
// element that is only in one of them or whose content differs, then the
// text streams that differ as a unified diff of their readable UTF-8 form.
// Exit status: 0 the same, 1 different, 2 wrong usage, 3 a file could not
// be read.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <string>
#include <vector>

#include "container/error.h"
#include "container/stream_io.h"
#include "container/utf8_path.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/element_tree.h"
#include "tools/ertkit/text_stream.h"
#include "tools/ertkit/unified_diff.h"
#include "tools/ertkit/usage.h"

namespace ertkit {
namespace {

using container::Check;

constexpr uint32_t kRead = cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE;
constexpr size_t kMaxDepth = 256;  // far beyond any real file; a deeper one is damaged

std::string Describe(const cfb::STATSTG& element) {
  return element.type == cfb::STGTY_STREAM ? "stream\t" + std::to_string(element.size) : "storage";
}

// A storage's children sorted as paths sort, name by name in code units
// (not the listing's order); a name met twice is taken once. A deque, and
// a sort of positions: a large directory is neither copied nor moved.
std::deque<cfb::STATSTG> SortedChildren(const cfb::StoragePtr& storage) {
  std::deque<cfb::STATSTG> children;
  if (!storage) return children;
  const cfb::EnumPtr listing = ListingOf(*storage);
  cfb::STATSTG item;
  while (listing->Next(&item) == cfb::S_OK) children.push_back(std::move(item));
  const auto by_name = [](const cfb::STATSTG& x, const cfb::STATSTG& y) { return x.name < y.name; };
  if (!std::is_sorted(children.begin(), children.end(), by_name)) {
    std::vector<uint32_t> order(children.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t x, uint32_t y) { return by_name(children[x], children[y]); });
    std::deque<cfb::STATSTG> sorted;
    for (uint32_t i : order) sorted.push_back(std::move(children[i]));
    children = std::move(sorted);
  }
  children.erase(
      std::unique(children.begin(), children.end(),
                  [](const cfb::STATSTG& x, const cfb::STATSTG& y) { return x.name == y.name; }),
      children.end());
  return children;
}

// One storage path being compared: each side's storage there (null where
// that side has none) and its children, with the next one of each.
struct Level {
  cfb::StoragePtr a, b;
  std::deque<cfb::STATSTG> in_a, in_b;
  size_t next_a = 0, next_b = 0;
  size_t path_length = 0;  // of the walk's path text before this level
  size_t depth = 0;
};

Level EnterLevel(cfb::StoragePtr a, cfb::StoragePtr b, size_t path_length, size_t depth) {
  if (depth > kMaxDepth) {
    const cfb::IStorage& deep = a ? *a : *b;
    throw container::MakeError(deep.FilePath(), deep.ElementPath(), "storages nested too deep");
  }
  Level level{std::move(a), std::move(b), {}, {}, 0, 0, path_length, depth};
  level.in_a = SortedChildren(level.a);
  level.in_b = SortedChildren(level.b);
  return level;
}

cfb::StoragePtr OpenChildStorage(cfb::IStorage& parent, const cfb::STATSTG& child) {
  cfb::StoragePtr sub;
  Check(parent.OpenStorage(child.name, kRead, &sub), parent, child.name, "open storage");
  return sub;
}

std::string ReadChildStream(cfb::IStorage& parent, const cfb::STATSTG& child) {
  cfb::StreamPtr stream;
  Check(parent.OpenStream(child.name, kRead, &stream), parent, child.name, "open stream");
  return container::ReadWholeStream(*stream);
}

void CompareStreams(const std::string& x, const std::string& y, const std::u16string& name,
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
                         const std::string& name_a, const std::string& name_b) {
  std::string listing, texts;
  // A root whose class id cannot be read counts as one of zeros.
  cfb::STATSTG stat_a, stat_b;
  if (a->Stat(&stat_a) != cfb::S_OK) stat_a.clsid = {};
  if (b->Stat(&stat_b) != cfb::S_OK) stat_b.clsid = {};
  if (std::memcmp(stat_a.clsid.bytes, stat_b.clsid.bytes, 16) != 0) {
    listing += "~ \tclass id of the root\n";
  }
  std::string path;  // one text for the whole walk
  std::vector<Level> levels;
  levels.push_back(EnterLevel(a, b, 0, 0));
  while (!levels.empty()) {
    Level& level = levels.back();
    const bool more_a = level.next_a < level.in_a.size();
    const bool more_b = level.next_b < level.in_b.size();
    if (!more_a && !more_b) {
      path.resize(level.path_length);
      levels.pop_back();
      continue;
    }
    // The next name of either side, the smaller first.
    const cfb::STATSTG* x = more_a ? &level.in_a[level.next_a] : nullptr;
    const cfb::STATSTG* y = more_b ? &level.in_b[level.next_b] : nullptr;
    if (x && y && x->name != y->name) (x->name < y->name ? y : x) = nullptr;
    if (x) ++level.next_a;
    if (y) ++level.next_b;
    const size_t length = path.size();
    path += cfb::NameToUtf8((x ? x : y)->name);
    const bool storage_x = x && x->type != cfb::STGTY_STREAM;
    const bool storage_y = y && y->type != cfb::STGTY_STREAM;
    // Streams are read even when one side alone has them: a stream that
    // cannot be read fails the comparison.
    std::string bytes_x, bytes_y;
    if (x && !storage_x) bytes_x = ReadChildStream(*level.a, *x);
    if (y && !storage_y) bytes_y = ReadChildStream(*level.b, *y);
    if (!y) {
      listing += "- " + path + "\t" + Describe(*x) + "\n";
    } else if (!x) {
      listing += "+ " + path + "\t" + Describe(*y) + "\n";
    } else if (storage_x != storage_y) {
      listing += "~ " + path + "\t" + Describe(*x) + " -> " + Describe(*y) + "\n";
    } else if (storage_x) {
      if (std::memcmp(x->clsid.bytes, y->clsid.bytes, 16) != 0) {
        listing += "~ " + path + "\tstorage\tclass id\n";
      }
    } else {
      CompareStreams(bytes_x, bytes_y, x->name, path, name_a, name_b, listing, texts);
    }
    if (!storage_x && !storage_y) {
      path.resize(length);
      continue;
    }
    // What lies below a storage follows it, on whichever side has it.
    cfb::StoragePtr sub_a = storage_x ? OpenChildStorage(*level.a, *x) : nullptr;
    cfb::StoragePtr sub_b = storage_y ? OpenChildStorage(*level.b, *y) : nullptr;
    path += '/';
    const size_t depth = level.depth + 1;
    levels.push_back(EnterLevel(std::move(sub_a), std::move(sub_b), length, depth));
  }
  return listing + texts;
}

}  // namespace

int Diff(const Args& args) {
  if (args.size() != 2) return UsageError("diff");
  try {
    const cfb::StoragePtr a = OpenElementTree(container::PathFromUtf8(args[0]));
    const cfb::StoragePtr b = OpenElementTree(container::PathFromUtf8(args[1]));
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
