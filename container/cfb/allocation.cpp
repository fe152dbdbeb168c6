// The FAT: its sector list read at open, its sectors when a chain first
// needs their links.
#include "container/cfb/allocation.h"

#include <algorithm>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"

namespace cfb {

using namespace format;

HRESULT ReadTablePages(SectorFile& file, const std::vector<uint32_t>& sectors, size_t page,
                       SectorFile::ReadAhead& ahead, std::vector<std::vector<uint32_t>>& pages) {
  size_t first = 0, count = 0;
  HRESULT hr = file.ReadRun(
      sectors, page, ahead, [&](size_t i) { return pages[i].empty(); }, &first, &count);
  if (Failed(hr)) return hr;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* bytes = file.run() + i * file.sector_size();
    std::vector<uint32_t>& links = pages[first + i];
    links.resize(file.sector_size() / 4);
    for (size_t k = 0; k < links.size(); ++k) links[k] = Get32(bytes + 4 * k);
  }
  return S_OK;
}

HRESULT Allocation::ReadDifat(const Header& header) {
  // FAT sector numbers: the header's 109, then the DIFAT sector chain (one
  // DIFAT sector per 127 FAT sectors, so reading it all costs little). A
  // chain ending in FREESECT instead of ENDOFCHAIN is accepted. Only the FAT
  // sectors that cover the file are kept: a chain can follow no link
  // beyond. The bookkeeping follows the file, not the counts it declares:
  // the sectors in the file are marked owned, those outside it are only
  // checked for repeats, at the end.
  const uint32_t per_sector = file_.sector_size() / 4;
  const uint64_t covering = (uint64_t{file_.sector_count()} + per_sector - 1) / per_sector;
  uint64_t listed = 0;
  std::vector<uint32_t> outside;  // FAT sector numbers beyond the file
  auto take = [&](uint32_t sector) -> HRESULT {
    if (listed >= header.fat_sector_count) return S_OK;
    if (sector == kFreeSect) return S_FALSE;  // fewer than counted: use what is there
    // A FAT sector outside the file is kept: only a chain that needs one of
    // its entries fails (Next).
    if (sector > kMaxRegSect) return S_FALSE;
    if (sector >= file_.sector_count()) {
      outside.push_back(sector);
    } else if (owned_.Contains(sector)) {
      return Corrupt("FAT sector " + std::to_string(sector) + " is listed twice");
    } else {
      owned_.Insert(sector);
    }
    if (listed++ < covering) fat_sectors_.push_back(sector);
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
  std::vector<uint8_t> buffer(file_.sector_size());
  uint32_t next = header.first_difat;
  while (!short_list && listed < header.fat_sector_count && next != kEndOfChain &&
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
  std::sort(outside.begin(), outside.end());
  const auto repeat = std::adjacent_find(outside.begin(), outside.end());
  if (repeat != outside.end()) {
    return Corrupt("FAT sector " + std::to_string(*repeat) + " is listed twice");
  }
  if (listed == 0) return Corrupt("no FAT sector is listed");
  const uint64_t followable = uint64_t{fat_sectors_.size()} * per_sector;
  limit_ = static_cast<uint32_t>(std::min<uint64_t>(file_.sector_count(), followable));
  fat_pages_.resize(fat_sectors_.size());
  return S_OK;
}

HRESULT Allocation::Next(uint32_t sector, uint32_t* next) {
  // sector < limit_, so its FAT sector is listed.
  const uint32_t per_sector = file_.sector_size() / 4;
  const size_t page = sector / per_sector;
  if (fat_sectors_[page] >= file_.sector_count()) {
    return Corrupt("FAT sector " + std::to_string(fat_sectors_[page]) + " lies outside the file");
  }
  if (fat_pages_[page].empty()) {
    HRESULT hr = ReadTablePages(file_, fat_sectors_, page, fat_ahead_, fat_pages_);
    if (Failed(hr)) return hr;
  }
  *next = fat_pages_[page][sector % per_sector];
  return S_OK;
}

}  // namespace cfb
