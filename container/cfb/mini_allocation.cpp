// The mini FAT and the mini stream: both regular chains walked on the FAT as
// far as the mini sectors asked for need.
#include "container/cfb/mini_allocation.h"

#include <algorithm>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"

namespace cfb {

using namespace format;

// Both chains run over the regular FAT, so fat_ must be able to follow links before the first Next
// or MiniStreamOffset.
void MiniAllocation::Start(uint32_t first_mini_fat, uint32_t mini_stream_start,
                           uint64_t mini_stream_size) {
  mini_fat_chain_ = Chain(fat_, first_mini_fat);
  mini_stream_ = Chain(fat_, mini_stream_start);
  // Only whole mini sectors count: 200 bytes of 64-byte mini sectors give a limit of 3. The cap is
  // applied in 64 bits, before the cast could cut off a huge size.
  limit_ =
      static_cast<uint32_t>(std::min<uint64_t>(mini_stream_size / kMiniSectorSize, kMaxRegSect));
}

HRESULT MiniAllocation::Next(uint32_t sector, uint32_t* next) {
  const uint32_t per_sector = file_.sector_size() / 4;
  // With 512-byte sectors a page holds 128 links, so mini sector 300 has its link in page 2, slot
  // 44.
  const size_t page = sector / per_sector;
  const bool loaded = page < mini_fat_pages_.size() && !mini_fat_pages_[page].empty();
  if (!loaded) mini_fat_chain_.WalkAhead(page + 2 * size_t{mini_fat_ahead_.window} + 1);
  // Also for a page read ahead, as for the directory.
  HRESULT hr = mini_fat_chain_.Reach(page);
  if (hr == STG_E_DOCFILECORRUPT) return Corrupt("mini FAT: " + FailureDetail(hr));
  if (Failed(hr)) return hr;
  const std::vector<uint32_t>& sectors = mini_fat_chain_.sectors();
  // The chain may end before this page, so the index is checked before it is used.
  if (page >= sectors.size()) {
    return Corrupt("a chain leaves the mini FAT (mini sector " + Hex(sector) + ")");
  }
  if (!loaded) {
    // Sized to the chain as walked so far; pages already read stay in place.
    mini_fat_pages_.resize(sectors.size());
    hr = ReadTablePages(file_, sectors, page, mini_fat_ahead_, mini_fat_pages_);
    if (Failed(hr)) return hr;
  }
  *next = mini_fat_pages_[page][sector % per_sector];
  return S_OK;
}

// Sector n starts at (n + 1) * sector size, as the header takes the first place. With 512-byte
// sectors, byte 1000 is byte 488 of the chain's second sector; if that is sector 7, the result is
// 8 * 512 + 488 = 4584.
HRESULT MiniAllocation::MiniStreamOffset(uint64_t in_mini, uint64_t* file_offset) {
  const uint64_t index = in_mini >> file_.sector_shift();
  HRESULT hr = mini_stream_.Reach(static_cast<size_t>(index));
  if (hr == STG_E_DOCFILECORRUPT) return Corrupt("mini stream: " + FailureDetail(hr));
  if (Failed(hr)) return hr;
  if (index >= mini_stream_.sectors().size()) return Corrupt("the mini stream is cut short");
  *file_offset = (uint64_t{mini_stream_.sectors()[index]} + 1) * file_.sector_size() +
                 (in_mini & (file_.sector_size() - 1));
  return S_OK;
}

}  // namespace cfb
