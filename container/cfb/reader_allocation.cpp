// The allocation tables: FAT sectors from the header and the DIFAT chain,
// chains checked for loops, overlaps and sectors outside the file, and the
// mini stream with its mini FAT.
#include <algorithm>
#include <cstdio>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"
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

HRESULT Reader::ReadFat() {
  // FAT sector numbers: the header's 109, then the DIFAT sector chain. A
  // chain ending in FREESECT instead of ENDOFCHAIN is accepted.
  std::vector<uint32_t> fat_sectors;
  auto take = [&](uint32_t sector) -> HRESULT {
    if (fat_sectors.size() >= fat_sector_count_) return S_OK;
    if (sector == kFreeSect) return S_FALSE;  // fewer than counted: use what is there
    if (sector >= sector_count_) return Corrupt("a FAT sector lies outside the file");
    if (owned_[sector]) return Corrupt("FAT sector " + std::to_string(sector) + " is listed twice");
    owned_[sector] = 1;
    fat_sectors.push_back(sector);
    return S_OK;
  };
  bool short_list = false;
  for (uint32_t sector : header_difat_) {
    HRESULT hr = take(sector);
    if (Failed(hr)) return hr;
    if (hr == S_FALSE) {
      short_list = true;
      break;
    }
  }
  const uint32_t per_sector = sector_size_ / 4;
  std::vector<uint8_t> buffer(sector_size_);
  uint32_t next = first_difat_;
  while (!short_list && fat_sectors.size() < fat_sector_count_ && next != kEndOfChain &&
         next != kFreeSect) {
    if (next >= sector_count_) return Corrupt("the DIFAT chain leaves the file");
    if (owned_[next]) return Corrupt("the DIFAT chain loops at sector " + std::to_string(next));
    owned_[next] = 1;
    size_t got = 0;
    HRESULT hr =
        os::ReadAt(file_, (uint64_t{next} + 1) * sector_size_, buffer.data(), sector_size_, &got);
    if (Failed(hr)) return hr;
    if (got < sector_size_) std::fill(buffer.begin() + got, buffer.end(), 0xFF);
    for (uint32_t i = 0; i + 1 < per_sector; ++i) {
      hr = take(Get32(buffer.data() + 4 * i));
      if (Failed(hr)) return hr;
      if (hr == S_FALSE) {
        short_list = true;
        break;
      }
    }
    next = Get32(buffer.data() + 4 * (per_sector - 1));
  }
  if (fat_sectors.empty()) return Corrupt("no FAT sector is listed");
  std::vector<uint8_t> bytes;
  HRESULT hr = ReadSectors(fat_sectors, &bytes);
  if (Failed(hr)) return hr;
  fat_.resize(bytes.size() / 4);
  for (size_t i = 0; i < fat_.size(); ++i) fat_[i] = Get32(bytes.data() + 4 * i);
  return S_OK;
}

HRESULT Reader::WalkChain(const std::vector<uint32_t>& table, uint32_t start, uint32_t limit,
                          std::vector<uint8_t>& owned, std::vector<uint32_t>* out,
                          std::string* fault) {
  // Every sector belongs to one chain at most: a sector met again is a loop
  // or two chains overlapping, and the walk is bounded by the sector count.
  for (uint32_t sector = start; sector != kEndOfChain;) {
    if (sector == kFreeSect) {
      *fault = "a chain runs into a free sector";
      return S_FALSE;
    }
    if (sector >= limit || sector >= table.size()) {
      *fault = "a chain leaves the file (sector " + Hex(sector) + ")";
      return S_FALSE;
    }
    if (owned[sector]) {
      *fault = "chains loop or overlap at sector " + std::to_string(sector);
      return S_FALSE;
    }
    owned[sector] = 1;
    out->push_back(sector);
    sector = table[sector];
  }
  return S_OK;
}

HRESULT Reader::ReadSectors(const std::vector<uint32_t>& chain, std::vector<uint8_t>* out) {
  out->assign(chain.size() * size_t{sector_size_}, 0);
  size_t i = 0;
  while (i < chain.size()) {
    size_t run = 1;
    while (i + run < chain.size() && chain[i + run] == chain[i] + run) ++run;
    const size_t count = run * sector_size_;
    size_t got = 0;
    HRESULT hr = os::ReadAt(file_, (uint64_t{chain[i]} + 1) * sector_size_,
                            out->data() + i * sector_size_, count, &got);
    if (Failed(hr)) return hr;
    i += run;
  }
  return S_OK;
}

HRESULT Reader::MapStreams() {
  chains_.assign(entries_.size(), {});
  // The mini stream: the root's own chain of regular sectors.
  const DirEntry& root = entries_[0];
  std::string fault;
  bool mini_ok = true;
  if (root.size > 0) {
    if (root.size > file_size_) return Corrupt("the mini stream is larger than the file");
    if (WalkChain(fat_, root.start, sector_count_, owned_, &mini_stream_chain_, &fault) != S_OK) {
      return Corrupt("mini stream: " + fault);
    }
    mini_stream_size_ =
        std::min<uint64_t>(root.size, uint64_t{mini_stream_chain_.size()} * sector_size_);
  }
  const uint32_t mini_sectors = static_cast<uint32_t>(mini_stream_size_ / kMiniSectorSize);
  std::string mini_fault;
  if (mini_fat_count_ > 0 || first_mini_fat_ != kEndOfChain) {
    std::vector<uint32_t> chain;
    if (first_mini_fat_ == kEndOfChain || first_mini_fat_ == kFreeSect) {
      mini_ok = false;
      mini_fault = "the mini FAT is missing";
    } else if (WalkChain(fat_, first_mini_fat_, sector_count_, owned_, &chain, &fault) != S_OK) {
      mini_ok = false;
      mini_fault = "mini FAT: " + fault;
    } else {
      std::vector<uint8_t> bytes;
      HRESULT hr = ReadSectors(chain, &bytes);
      if (Failed(hr)) return hr;
      mini_fat_.resize(bytes.size() / 4);
      for (size_t i = 0; i < mini_fat_.size(); ++i) mini_fat_[i] = Get32(bytes.data() + 4 * i);
    }
  }
  std::vector<uint8_t> mini_owned(mini_sectors, 0);
  // Only streams in the tree are mapped: entries left over by a writer may
  // still name sectors that live chains use now.
  std::vector<uint32_t> streams;
  for (const std::vector<uint32_t>& kids : children_) {
    for (uint32_t id : kids) {
      if (entries_[id].type == kTypeStream) streams.push_back(id);
    }
  }
  std::sort(streams.begin(), streams.end());
  for (uint32_t id : streams) {
    const DirEntry& entry = entries_[id];
    Chain& chain = chains_[id];
    chain.first = static_cast<uint32_t>(chain_pool_.size());
    if (entry.size > file_size_) {
      return Corrupt("stream \"" + NameToUtf8(entry.name) + "\" is larger than the file");
    }
    if (entry.size == 0) continue;
    chain.mini = entry.size < kMiniStreamCutoff;
    std::vector<uint32_t> sectors;
    fault.clear();
    if (chain.mini) {
      if (!mini_ok) {
        chain.fault = mini_fault;
      } else {
        (void)WalkChain(mini_fat_, entry.start, mini_sectors, mini_owned, &sectors, &fault);
      }
    } else {
      (void)WalkChain(fat_, entry.start, sector_count_, owned_, &sectors, &fault);
    }
    const uint64_t unit = chain.mini ? kMiniSectorSize : sector_size_;
    if (chain.fault.empty() && !fault.empty()) chain.fault = fault;
    if (chain.fault.empty() && uint64_t{sectors.size()} * unit < entry.size) {
      chain.fault = "its chain is shorter than its size";
    }
    chain_pool_.insert(chain_pool_.end(), sectors.begin(), sectors.end());
    chain.length = static_cast<uint32_t>(sectors.size());
  }
  return S_OK;
}

}  // namespace cfb
