/*
 * Moves compound files between disk or memory and an ElementTree. Reading walks the storages
 * recursively from the root and records the elements under their paths of names; writing replays
 * the sorted map into a new compound file held in a memory block, commits it and takes the bytes
 * out. The disk is written in ReplaceWholeFile, which gets finished bytes, so a tree that cannot
 * be built fails before the target file is looked at. Check turns a failed open, create or commit
 * into an exception.
 */
#include "tools/ertkit/element_tree.h"

#include <cstring>
#include <map>

#include "container/cfb/cfb.h"
#include "container/cfb/durable.h"
#include "container/cfb/lock_bytes.h"
#include "container/cfb/os.h"
#include "container/error.h"
#include "container/stream_io.h"

namespace ertkit {
namespace {

using container::Check;

constexpr uint32_t kRead = cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kWrite = cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE;
constexpr int kMaxDepth = 256;  // far beyond any real file; a deeper one is damaged

// parent is the path of the storage being read and is empty for the root, so its size is the
// depth. A storage 256 levels down is still read; one at 257 raises the error before its children
// are listed.
void ReadStorage(cfb::IStorage& storage, const ElementKey& parent, ElementTree& tree) {
  if (parent.size() > kMaxDepth) {
    throw container::MakeError(storage.FilePath(), storage.ElementPath(),
                               "storages nested too deep");
  }
  for (const cfb::STATSTG& child : ListChildren(storage)) {
    ElementKey key = parent;
    key.push_back(child.name);
    tree.listing.push_back(key);
    // operator[] makes the entry here, so an empty stream or an empty storage is in the tree too.
    ElementContent& content = tree.elements[key];
    if (child.type == cfb::STGTY_STREAM) {
      cfb::StreamPtr stream;
      Check(storage.OpenStream(child.name, kRead, &stream), storage, child.name, "open stream");
      content.bytes = container::ReadWholeStream(*stream);
      continue;
    }
    content.storage = true;
    std::memcpy(content.clsid.data(), child.clsid.bytes, 16);
    cfb::StoragePtr sub;
    Check(storage.OpenStorage(child.name, kRead, &sub), storage, child.name, "open storage");
    ReadStorage(*sub, key, tree);
  }
}

}  // namespace

cfb::EnumPtr ListingOf(cfb::IStorage& storage) {
  cfb::EnumPtr list;
  Check(storage.EnumElements(&list), storage.FilePath(), storage.ElementPath(), "list storage");
  return list;
}

std::vector<cfb::STATSTG> ListChildren(cfb::IStorage& storage) {
  const cfb::EnumPtr list = ListingOf(storage);
  std::vector<cfb::STATSTG> children;
  cfb::STATSTG item;
  while (list->Next(&item) == cfb::S_OK) children.push_back(item);
  return children;
}

cfb::StoragePtr OpenElementTree(const std::filesystem::path& file) {
  cfb::StoragePtr root;
  Check(cfb::StgOpenStorage(file, cfb::STGM_READ | cfb::STGM_PRIORITY, &root), file, "",
        "open compound file");
  return root;
}

namespace {

ElementTree ReadRoot(cfb::IStorage& root) {
  ElementTree tree;
  cfb::STATSTG stat;
  if (root.Stat(&stat) == cfb::S_OK) std::memcpy(tree.root_clsid.data(), stat.clsid.bytes, 16);
  ReadStorage(root, {}, tree);
  return tree;
}

void WriteTree(const ElementTree& tree, cfb::IStorage& root, const std::filesystem::path& file) {
  cfb::CLSID clsid;
  std::memcpy(clsid.bytes, tree.root_clsid.data(), 16);
  Check(root.SetClass(clsid), file, "", "set class id");
  // Keys sort every storage before its elements.
  std::map<ElementKey, cfb::StoragePtr> storages;
  for (const auto& [key, content] : tree.elements) {
    // Drops the last name: {A, B} is created inside the storage kept for {A}, and {A} in the root.
    // Keys must not be empty, and a parent that is missing from the tree, or present as a stream,
    // makes at() throw std::out_of_range.
    ElementKey parent_key(key.begin(), key.end() - 1);
    cfb::IStorage& parent = parent_key.empty() ? root : *storages.at(parent_key);
    const std::u16string& name = key.back();
    if (content.storage) {
      cfb::StoragePtr sub;
      Check(parent.CreateStorage(name, kWrite, &sub), parent, name, "create storage");
      std::memcpy(clsid.bytes, content.clsid.data(), 16);
      Check(sub->SetClass(clsid), parent, name, "set class id");
      storages[key] = sub;
    } else {
      cfb::StreamPtr stream;
      Check(parent.CreateStream(name, kWrite, &stream), parent, name, "create stream");
      container::WriteWholeStream(*stream, content.bytes);
    }
  }
}

}  // namespace

ElementTree ReadElementTree(const std::filesystem::path& file) {
  // The temporary root handle lives to the end of this full expression, so the storage stays open
  // while ReadRoot walks it.
  return ReadRoot(*OpenElementTree(file));
}

ElementTree ReadElementTree(std::string bytes, const std::filesystem::path& file) {
  const cfb::LockBytesPtr block = cfb::ILockBytes::OnMemory(file);
  block->Replace(std::make_shared<std::string>(std::move(bytes)));
  cfb::StoragePtr root;
  Check(cfb::StgOpenStorageOnILockBytes(block, kRead, &root), file, "", "open compound file");
  return ReadRoot(*root);
}

std::string BuildCompoundFile(const ElementTree& tree, const std::filesystem::path& file) {
  const cfb::LockBytesPtr block = cfb::ILockBytes::OnMemory(file);
  {
    cfb::StoragePtr root;
    Check(cfb::StgCreateDocfileOnILockBytes(block, cfb::STGM_CREATE | kWrite, &root), file, "",
          "create compound file");
    // WriteTree's handles on inner storages and streams are locals, gone before the root is
    // committed; the braces then drop the root handle before the block gives up its bytes.
    WriteTree(tree, *root, file);
    Check(root->Commit(cfb::STGC_OVERWRITE), file, "", "write compound file");
  }
  return block->Release();
}

void WriteElementTree(const ElementTree& tree, const std::filesystem::path& file) {
  ReplaceWholeFile(file, BuildCompoundFile(tree, file));
}

void ReplaceWholeFile(const std::filesystem::path& file, const std::string& bytes) {
  cfb::os::FileFacts facts;
  if (cfb::os::Inspect(file, &facts) == cfb::S_OK && facts.regular) {
    // Refused as the platform's create over it is: a read-only file, or one
    // that another open holds.
    Check(cfb::os::CheckWritable(file), file, "", "write compound file");
    // The probe's scope ends before the replacement below starts.
    cfb::os::ShareLock probe;
    Check(probe.Acquire(file, cfb::os::Access::kReadWrite, cfb::os::Share::kDenyAll), file, "",
          "write compound file");
  }
  const std::filesystem::path folder = cfb::os::ReplacedFile(file).parent_path();
  // A bare file name has an empty parent path, which stands for the current folder.
  cfb::durable::RemoveStale(folder.empty() ? "." : folder);
  const cfb::HRESULT hr = cfb::os::ReplaceFile(file, [&bytes](cfb::os::File& out) {
    return cfb::os::WriteAt(out, 0, bytes.data(), bytes.size());
  });
  Check(hr, file, "", "write compound file");
}

bool SameElements(const ElementTree& a, const ElementTree& b) {
  if (a.root_clsid != b.root_clsid || a.elements.size() != b.elements.size()) return false;
  // The sizes are equal and both maps sort by the same key, so walking them in step pairs equal
  // keys; the first pair that differs settles it. The listing is not compared: trees that differ
  // in listing order alone count as the same.
  for (auto x = a.elements.begin(), y = b.elements.begin(); x != a.elements.end(); ++x, ++y) {
    if (x->first != y->first || x->second.storage != y->second.storage) return false;
    if (x->second.storage ? x->second.clsid != y->second.clsid
                          : x->second.bytes != y->second.bytes) {
      return false;
    }
  }
  return true;
}

// An empty key gives an empty text; {A, B} gives A/B.
std::string KeyText(const ElementKey& key) {
  std::string text;
  for (const std::u16string& name : key) {
    if (!text.empty()) text += '/';
    text += cfb::NameToUtf8(name);
  }
  return text;
}

}  // namespace ertkit
