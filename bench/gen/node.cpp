/*
 * Stores an element tree by creating the root file, then walking the nodes depth first and
 * creating each storage before its contents. Every call that creates something is checked before
 * its result is used, and the commit comes last, after the whole tree is written. The root node
 * stands for the file itself: its own name and bytes are not stored.
 */
#include "bench/gen/node.h"

#include "container/cfb/cfb.h"
#include "container/error.h"
#include "container/stream_io.h"

namespace gen {
namespace {

constexpr uint32_t kChildMode = cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE;

void WriteChildren(const Node& node, cfb::IStorage& storage) {
  for (const Node& child : node.children) {
    const std::u16string name = cfb::Utf8ToName(child.name);
    if (child.is_storage) {
      cfb::StoragePtr sub;
      container::Check(storage.CreateStorage(name, kChildMode, &sub), storage, name,
                       "create storage");
      WriteChildren(child, *sub);
    } else {
      cfb::StreamPtr stream;
      container::Check(storage.CreateStream(name, kChildMode, &stream), storage, name,
                       "create stream");
      container::WriteWholeStream(*stream, child.bytes);
    }
  }
}

}  // namespace

// Looks at direct children only and returns the first match. The pointer goes stale when a later
// Add makes the vector reallocate.
const Node* Node::Find(std::string_view child_name) const {
  for (const Node& child : children) {
    if (child.name == child_name) return &child;
  }
  return nullptr;
}

uint64_t Node::TotalBytes() const {
  uint64_t total = bytes.size();
  for (const Node& child : children) total += child.TotalBytes();
  return total;
}

void WriteCompoundFile(const Node& root, const std::filesystem::path& file) {
  cfb::StoragePtr storage;
  container::Check(
      cfb::StgCreateDocfile(
          file, cfb::STGM_CREATE | cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE, &storage),
      file, "", "create compound file");
  WriteChildren(root, *storage);
  container::Check(storage->Commit(cfb::STGC_OVERWRITE), file, "", "commit");
}

}  // namespace gen
