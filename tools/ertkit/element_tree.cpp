#include "tools/ertkit/element_tree.h"

#include <cstring>
#include <map>

#include "container/cfb/cfb.h"
#include "container/error.h"
#include "container/stream_io.h"

namespace ertkit {
namespace {

using container::Check;

constexpr uint32_t kRead = cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kWrite = cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE;
constexpr int kMaxDepth = 256;  // far beyond any real file; a deeper one is damaged

void ReadStorage(cfb::IStorage& storage, const ElementKey& parent, ElementTree& tree) {
  if (parent.size() > kMaxDepth) {
    throw container::MakeError(storage.FilePath(), storage.ElementPath(),
                               "storages nested too deep");
  }
  for (const cfb::STATSTG& child : ListChildren(storage)) {
    ElementKey key = parent;
    key.push_back(child.name);
    tree.listing.push_back(key);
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

ElementTree ReadElementTree(const std::filesystem::path& file) {
  const cfb::StoragePtr root = OpenElementTree(file);
  ElementTree tree;
  cfb::STATSTG stat;
  if (root->Stat(&stat) == cfb::S_OK) std::memcpy(tree.root_clsid.data(), stat.clsid.bytes, 16);
  ReadStorage(*root, {}, tree);
  return tree;
}

void WriteElementTree(const ElementTree& tree, const std::filesystem::path& file) {
  cfb::StoragePtr root;
  Check(cfb::StgCreateDocfile(file, cfb::STGM_CREATE | kWrite, &root), file, "",
        "create compound file");
  cfb::CLSID clsid;
  std::memcpy(clsid.bytes, tree.root_clsid.data(), 16);
  Check(root->SetClass(clsid), file, "", "set class id");
  // Keys sort every storage before its elements.
  std::map<ElementKey, cfb::StoragePtr> storages = {{{}, root}};
  for (const auto& [key, content] : tree.elements) {
    ElementKey parent_key(key.begin(), key.end() - 1);
    cfb::IStorage& parent = *storages.at(parent_key);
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
  Check(root->Commit(cfb::STGC_OVERWRITE), file, "", "write compound file");
}

std::string KeyText(const ElementKey& key) {
  std::string text;
  for (const std::u16string& name : key) {
    if (!text.empty()) text += '/';
    text += cfb::NameToUtf8(name);
  }
  return text;
}

}  // namespace ertkit
