// The allocation tables: FAT and mini FAT sectors read when a chain first
// needs them, and chains walked as far as needed, checked for loops,
// overlaps and sectors outside the file.
#include "container/cfb/allocation.h"

#include <algorithm>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"

namespace cfb {

using namespace format;

namespace {

void ParseTable(const uint8_t* bytes, uint32_t sector_size, std::vector<uint32_t>* page) {
  page->resize(sector_size / 4);
  for (size_t i = 0; i < page->size(); ++i) (*page)[i] = Get32(bytes + 4 * i);
}

}  // namespace

HRESULT Allocation::ReadDifat(const Header& header) {
  // FAT sector numbers: the header's 109, then the DIFAT sector chain (one
  // DIFAT sector per 127 FAT sectors, so reading it all costs little). A
  // chain ending in FREESECT instead of ENDOFCHAIN is accepted.
  auto take = [&](uint32_t sector) -> HRESULT {
    if (fat_sectors_.size() >= header.fat_sector_count) return S_OK;
    if (sector == kFreeSect) return S_FALSE;  // fewer than counted: use what is there
    // A FAT sector outside the file is kept: only a chain that needs one of
    // its entries fails (FatEntry).
    if (sector > kMaxRegSect) return S_FALSE;
    if (owned_.Contains(sector)) {
      return Corrupt("FAT sector " + std::to_string(sector) + " is listed twice");
    }
    owned_.Insert(sector);
    fat_sectors_.push_back(sector);
    return S_OK;
  };
  bool short_list = false;
  for (uint32_t sector : header.difat) {
    HRESULT hr = take(sector);
    if (Failed(hr)) return hr;
    if (hr == S_FALSE) {
      short_list = true;
      break;
    }
  }
  const uint32_t per_sector = file_.sector_size() / 4;
  std::vector<uint8_t> buffer(file_.sector_size());
  uint32_t next = header.first_difat;
  while (!short_list && fat_sectors_.size() < header.fat_sector_count && next != kEndOfChain &&
         next != kFreeSect) {
    if (next >= file_.sector_count()) return Corrupt("the DIFAT chain leaves the file");
    if (owned_.Contains(next)) {
      return Corrupt("the DIFAT chain loops at sector " + std::to_string(next));
    }
    owned_.Insert(next);
    size_t got = 0;
    HRESULT hr = file_.ReadRaw((uint64_t{next} + 1) * file_.sector_size(), buffer.data(),
                               file_.sector_size(), &got);
    if (Failed(hr)) return hr;
    if (got < file_.sector_size()) std::fill(buffer.begin() + got, buffer.end(), 0xFF);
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
  if (fat_sectors_.empty()) return Corrupt("no FAT sector is listed");
  const uint64_t followable = uint64_t{fat_sectors_.size()} * (file_.sector_size() / 4);
  regular_limit_ = static_cast<uint32_t>(std::min<uint64_t>(file_.sector_count(), followable));
  fat_pages_.resize(fat_sectors_.size());
  return S_OK;
}

void Allocation::StartMini(uint32_t first_mini_fat, uint32_t mini_stream_start,
                           uint64_t mini_stream_size) {
  mini_fat_chain_ = StartChain(first_mini_fat, false);
  mini_stream_ = StartChain(mini_stream_start, false);
  mini_limit_ =
      static_cast<uint32_t>(std::min<uint64_t>(mini_stream_size / kMiniSectorSize, kMaxRegSect));
}

Allocation::Chain Allocation::StartChain(uint32_t start, bool mini) {
  Chain chain;
  chain.mini = mini;
  chain.next = start;
  return chain;
}

HRESULT Allocation::Step(Chain& chain) {
  const uint32_t sector = chain.next;
  if (sector == kEndOfChain) {
    chain.ended = true;
    return S_OK;
  }
  if (sector == kFreeSect) {
    chain.fault = "a chain runs into a free sector";
    return S_OK;
  }
  if (sector >= (chain.mini ? mini_limit_ : regular_limit_)) {
    chain.fault = "a chain leaves the file (sector " + Hex(sector) + ")";
    return S_OK;
  }
  SectorSet& owned = chain.mini ? mini_owned_ : owned_;
  if ((!chain.follow_blindly && owned.Contains(sector)) ||
      (chain.own_sectors && chain.own_sectors->Contains(sector))) {
    chain.fault = "chains loop or overlap at sector " + std::to_string(sector);
    return S_OK;
  }
  // The link first: a failed read leaves the chain as it was.
  uint32_t next = 0;
  HRESULT hr = chain.mini ? MiniFatEntry(sector, &next) : FatEntry(sector, &next);
  if (hr == STG_E_DOCFILECORRUPT) {
    chain.fault = FailureDetail(hr);
    return S_OK;
  }
  if (Failed(hr)) return hr;
  if (!chain.follow_blindly) owned.Insert(sector);
  if (chain.own_sectors) chain.own_sectors->Insert(sector);
  chain.sectors.push_back(sector);
  chain.next = next;
  return S_OK;
}

HRESULT Allocation::Reach(Chain& chain, size_t index) {
  for (;;) {
    if (index + 1 < chain.sectors.size() || chain.ended) return S_OK;
    if (!chain.fault.empty()) return Corrupt(chain.fault);
    HRESULT hr = Step(chain);
    if (Failed(hr)) return hr;
  }
}

HRESULT Allocation::WalkTo(Chain& chain, uint64_t count) {
  while (chain.sectors.size() < count && !chain.ended) {
    if (!chain.fault.empty()) return Corrupt(chain.fault);
    HRESULT hr = Step(chain);
    if (Failed(hr)) return hr;
  }
  return S_OK;
}

void Allocation::WalkAhead(Chain& chain, size_t count) {
  while (chain.sectors.size() < count && !chain.ended && chain.fault.empty()) {
    if (Failed(Step(chain))) return;
  }
}

HRESULT Allocation::FatEntry(uint32_t sector, uint32_t* next) {
  // sector < regular_limit_, so its FAT sector is listed.
  const uint32_t per_sector = file_.sector_size() / 4;
  const size_t page = sector / per_sector;
  if (fat_sectors_[page] >= file_.sector_count()) {
    return Corrupt("FAT sector " + std::to_string(fat_sectors_[page]) + " lies outside the file");
  }
  if (fat_pages_[page].empty()) {
    size_t first = 0, count = 0;
    HRESULT hr = file_.ReadRun(
        fat_sectors_, page, fat_ahead_, [&](size_t i) { return fat_pages_[i].empty(); }, &first,
        &count);
    if (Failed(hr)) return hr;
    for (size_t i = 0; i < count; ++i) {
      ParseTable(file_.run() + i * file_.sector_size(), file_.sector_size(),
                 &fat_pages_[first + i]);
    }
  }
  *next = fat_pages_[page][sector % per_sector];
  return S_OK;
}

HRESULT Allocation::MiniFatEntry(uint32_t sector, uint32_t* next) {
  const uint32_t per_sector = file_.sector_size() / 4;
  const size_t page = sector / per_sector;
  const bool loaded = page < mini_fat_pages_.size() && !mini_fat_pages_[page].empty();
  if (!loaded) WalkAhead(mini_fat_chain_, page + 2 * size_t{mini_fat_ahead_.window} + 1);
  // Also for a page read ahead, as for the directory.
  HRESULT hr = Reach(mini_fat_chain_, page);
  if (hr == STG_E_DOCFILECORRUPT) return Corrupt("mini FAT: " + FailureDetail(hr));
  if (Failed(hr)) return hr;
  const std::vector<uint32_t>& sectors = mini_fat_chain_.sectors;
  if (page >= sectors.size()) {
    return Corrupt("a chain leaves the mini FAT (mini sector " + Hex(sector) + ")");
  }
  if (!loaded) {
    mini_fat_pages_.resize(sectors.size());
    size_t first = 0, count = 0;
    hr = file_.ReadRun(
        sectors, page, mini_fat_ahead_, [&](size_t i) { return mini_fat_pages_[i].empty(); },
        &first, &count);
    if (Failed(hr)) return hr;
    for (size_t i = 0; i < count; ++i) {
      ParseTable(file_.run() + i * file_.sector_size(), file_.sector_size(),
                 &mini_fat_pages_[first + i]);
    }
  }
  *next = mini_fat_pages_[page][sector % per_sector];
  return S_OK;
}

HRESULT Allocation::WalkStream(uint32_t start, bool mini, uint64_t count,
                               const std::vector<uint32_t>** sectors) {
  Chain& walk = stream_walk_;
  walk.mini = mini;
  walk.next = start;
  walk.sectors.clear();
  walk.ended = false;
  walk.fault.clear();
  walk.follow_blindly = true;
  stream_walk_sectors_ = SectorSet();
  walk.own_sectors = mini ? nullptr : &stream_walk_sectors_;
  *sectors = &walk.sectors;
  return WalkTo(walk, count);
}

HRESULT Allocation::MiniStreamOffset(uint64_t in_mini, uint64_t* file_offset) {
  const uint64_t index = in_mini >> file_.sector_shift();
  HRESULT hr = Reach(mini_stream_, static_cast<size_t>(index));
  if (hr == STG_E_DOCFILECORRUPT) return Corrupt("mini stream: " + FailureDetail(hr));
  if (Failed(hr)) return hr;
  if (index >= mini_stream_.sectors.size()) return Corrupt("the mini stream is cut short");
  *file_offset = (uint64_t{mini_stream_.sectors[index]} + 1) * file_.sector_size() +
                 (in_mini & (file_.sector_size() - 1));
  return S_OK;
}

}  // namespace cfb
