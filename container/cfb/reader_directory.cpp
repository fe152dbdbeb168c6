// The directory: 128-byte entries, and each storage's children found by
// walking its sibling tree.
#include <algorithm>
#include <cstdio>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"
#include "container/cfb/names.h"
#include "container/cfb/reader.h"

namespace cfb {

using namespace format;

namespace {

std::string Hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}

}  // namespace

HRESULT Reader::ReadDirectory() {
  std::vector<uint32_t> chain;
  std::string fault;
  if (WalkChain(fat_, first_dir_, sector_count_, owned_, &chain, &fault) != S_OK) {
    return Corrupt("directory: " + fault);
  }
  if (chain.empty()) return Corrupt("the directory is empty");
  std::vector<uint8_t> bytes;
  HRESULT hr = ReadSectors(chain, &bytes);
  if (Failed(hr)) return hr;
  const size_t count = bytes.size() / kDirEntrySize;
  entries_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = bytes.data() + i * kDirEntrySize;
    DirEntry& entry = entries_[i];
    // A name length that does not fit is tolerated: the name ends at its
    // first zero unit within the 32 stored.
    size_t units = std::min<size_t>(Get16(e + 0x40) / 2, 32);
    for (size_t k = 0; k < units; ++k) {
      const char16_t c = Get16(e + 2 * k);
      if (c == 0) break;
      entry.name += c;
    }
    entry.type = e[0x42];
    entry.left = Get32(e + 0x44);
    entry.right = Get32(e + 0x48);
    entry.child = Get32(e + 0x4C);
    std::memcpy(entry.clsid.bytes, e + 0x50, 16);
    entry.state_bits = Get32(e + 0x60);
    entry.created = Get64(e + 0x64);
    entry.modified = Get64(e + 0x6C);
    entry.start = Get32(e + 0x74);
    entry.size = major_ == 3 ? Get32(e + 0x78) : Get64(e + 0x78);
  }
  if (entries_[0].type != kTypeRoot && entries_[0].type != kTypeStorage) {
    return Corrupt("the first directory entry is not the root");
  }
  return S_OK;
}

HRESULT Reader::BuildTree() {
  // Each storage's children are found by walking its whole tree (iteratively,
  // with a visited set): only the order is trusted, not colours or balance,
  // and a mis-sorted tree still yields every element.
  const uint32_t count = static_cast<uint32_t>(entries_.size());
  std::vector<uint8_t> visited(count, 0);
  children_.assign(count, {});
  visited[0] = 1;
  std::vector<uint32_t> storages = {0};
  std::vector<uint32_t> pending;
  while (!storages.empty()) {
    const uint32_t parent = storages.back();
    storages.pop_back();
    std::vector<uint32_t>& kids = children_[parent];
    pending.clear();
    if (entries_[parent].child != kNoStream) pending.push_back(entries_[parent].child);
    while (!pending.empty()) {
      const uint32_t id = pending.back();
      pending.pop_back();
      if (id >= count) {
        return Corrupt("a directory entry points outside the directory (" + Hex(id) + ")");
      }
      if (visited[id]) return Corrupt("directory entries loop at entry " + std::to_string(id));
      visited[id] = 1;
      const DirEntry& entry = entries_[id];
      if (entry.type != kTypeStorage && entry.type != kTypeStream && entry.type != kTypeRoot) {
        return Corrupt("directory entry " + std::to_string(id) + " has type " +
                       std::to_string(entry.type));
      }
      kids.push_back(id);
      if (entry.left != kNoStream) pending.push_back(entry.left);
      if (entry.right != kNoStream) pending.push_back(entry.right);
      if (entry.type != kTypeStream) storages.push_back(id);
    }
    std::stable_sort(kids.begin(), kids.end(), [&](uint32_t a, uint32_t b) {
      return CompareNames(entries_[a].name, entries_[b].name) < 0;
    });
  }
  return S_OK;
}

}  // namespace cfb
