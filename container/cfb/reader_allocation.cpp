// The allocation tables: FAT and mini FAT sectors read when a chain first
// needs them, and chains walked as far as needed, checked for loops,
// overlaps and sectors outside the file.
#include <algorithm>
#include <cstdio>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"
#include "container/cfb/reader.h"

namespace cfb {

using namespace format;

namespace {

// Sequential table and directory reads grow to runs of this many bytes.
constexpr uint32_t kReadAheadBytes = 32 * 1024;

std::string Hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}

// A sector of 512 bytes gives 128 entries of four bytes each. The page is never left empty, which
// matters because an empty page means "not read yet" to the functions below.
void ParseTable(const uint8_t* bytes, uint32_t sector_size, std::vector<uint32_t>* page) {
  page->resize(sector_size / 4);
  for (size_t i = 0; i < page->size(); ++i) (*page)[i] = Get32(bytes + 4 * i);
}

}  // namespace

// Nothing is read or checked here: a start that is free or outside the file shows up as a fault at
// the first Step, and a start of kEndOfChain makes an empty chain.
Reader::Chain Reader::StartChain(uint32_t start, bool mini) const {
  Chain chain;
  chain.mini = mini;
  chain.next = start;
  return chain;
}

// Follows one link. Damage is noted in chain.fault with S_OK returned, so the sectors found before
// it stay usable and the walkers decide when to report it; only failures other than corruption are
// returned. Callers test ended and fault before stepping again.
HRESULT Reader::Step(Chain& chain) {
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
  // The shared set catches both a chain that returns to itself and one that enters a sector of
  // another chain. A chain with follow_blindly neither consults nor joins that set, and is checked
  // only against own_sectors, if it has one.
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
  // The sector is marked as taken only now that its link is known. Marked earlier, a retry after a
  // failed read would find the chain's own sector taken and report a loop.
  if (!chain.follow_blindly) owned.Insert(sector);
  if (chain.own_sectors) chain.own_sectors->Insert(sector);
  chain.sectors.push_back(sector);
  chain.next = next;
  return S_OK;
}

// Walks one sector beyond index, so that damage in the link right after it is reported too: index
// 2 needs four sectors or an end. S_OK does not promise that index exists, as the chain may have
// ended sooner; the caller compares it with sectors.size().
HRESULT Reader::Reach(Chain& chain, size_t index) {
  for (;;) {
    if (index + 1 < chain.sectors.size() || chain.ended) return S_OK;
    if (!chain.fault.empty()) return Corrupt(chain.fault);
    HRESULT hr = Step(chain);
    if (Failed(hr)) return hr;
  }
}

// Unlike Reach, this stops as soon as count sectors are known and does not look at what follows. A
// chain that ends early also gives S_OK with fewer sectors.
HRESULT Reader::WalkTo(Chain& chain, uint64_t count) {
  while (chain.sectors.size() < count && !chain.ended) {
    if (!chain.fault.empty()) return Corrupt(chain.fault);
    HRESULT hr = Step(chain);
    if (Failed(hr)) return hr;
  }
  return S_OK;
}

// A failure is dropped here because the chain is unchanged by it or keeps it in fault; a later
// Reach meets it if it matters to the page asked for.
void Reader::WalkAhead(Chain& chain, size_t count) {
  while (chain.sectors.size() < count && !chain.ended && chain.fault.empty()) {
    if (Failed(Step(chain))) return;
  }
}

HRESULT Reader::ReadRun(const std::vector<uint32_t>& sectors, size_t index, ReadAhead& ahead,
                        const std::function<bool(size_t)>& missing, size_t* first, size_t* count) {
  // The window grows while reads stay next to what is read already, either
  // way: a storage's sibling tree is walked from its middle entry, and two
  // chains read in turns each go forward.
  const uint32_t max_window = std::max<uint32_t>(1, kReadAheadBytes / sector_size_);
  const bool near = index == ahead.next || (index > 0 && !missing(index - 1)) ||
                    (index + 1 < sectors.size() && !missing(index + 1));
  const uint32_t min_window = std::max<uint32_t>(1, ahead.min_bytes / sector_size_);
  // With 512-byte sectors the window can double up to 64 sectors, with 4096-byte ones up to 8. A
  // read elsewhere drops it back to the minimum.
  ahead.window = near ? std::min(ahead.window * 2, max_window) : min_window;
  size_t low = index, high = index + 1;
  for (bool grew = true; grew && high - low < ahead.window;) {
    grew = false;
    // Both tests measure from sectors[index]: if index 5 is sector 20, entry 7 must be sector 22
    // to join, and entry 3 must be sector 18. Growth takes turns on the two sides until the window
    // is full or neither side can grow.
    if (high < sectors.size() && sectors[high] == sectors[index] + (high - index) &&
        missing(high)) {
      ++high;
      grew = true;
    }
    if (high - low < ahead.window && low > 0 &&
        sectors[low - 1] + (index - low + 1) == sectors[index] && missing(low - 1)) {
      --low;
      grew = true;
    }
  }
  // Zeroed first, so a last sector cut short by the end of the file reads as zeros there.
  run_.assign((high - low) * sector_size_, 0);
  size_t got = 0;
  HRESULT hr = ReadRaw((uint64_t{sectors[low]} + 1) * sector_size_, run_.data(), run_.size(), &got);
  if (Failed(hr)) return hr;
  ahead.next = high;
  *first = low;
  *count = high - low;
  return S_OK;
}

// With 128 entries to a sector, sector 300 is entry 44 of page 2. An empty page has not been read;
// ReadRun may bring in its neighbours too, and each of them is parsed so that it is not read
// again.
HRESULT Reader::FatEntry(uint32_t sector, uint32_t* next) {
  // sector < regular_limit_, so its FAT sector is listed.
  const uint32_t per_sector = sector_size_ / 4;
  const size_t page = sector / per_sector;
  if (fat_sectors_[page] >= sector_count_) {
    return Corrupt("FAT sector " + std::to_string(fat_sectors_[page]) + " lies outside the file");
  }
  if (fat_pages_[page].empty()) {
    size_t first = 0, count = 0;
    HRESULT hr = ReadRun(
        fat_sectors_, page, fat_ahead_, [&](size_t i) { return fat_pages_[i].empty(); }, &first,
        &count);
    if (Failed(hr)) return hr;
    for (size_t i = 0; i < count; ++i) {
      ParseTable(run_.data() + i * sector_size_, sector_size_, &fat_pages_[first + i]);
    }
  }
  *next = fat_pages_[page][sector % per_sector];
  return S_OK;
}

HRESULT Reader::MiniFatEntry(uint32_t sector, uint32_t* next) {
  const uint32_t per_sector = sector_size_ / 4;
  const size_t page = sector / per_sector;
  const bool loaded = page < mini_fat_pages_.size() && !mini_fat_pages_[page].empty();
  // ReadRun can only join sectors the chain already lists, so the chain is first walked far enough
  // for a doubled window: page 3 with a window of 4 asks for 12 sectors.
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
    // Pages already read keep their contents; the added ones are empty and so count as missing.
    mini_fat_pages_.resize(sectors.size());
    size_t first = 0, count = 0;
    hr = ReadRun(
        sectors, page, mini_fat_ahead_, [&](size_t i) { return mini_fat_pages_[i].empty(); },
        &first, &count);
    if (Failed(hr)) return hr;
    for (size_t i = 0; i < count; ++i) {
      ParseTable(run_.data() + i * sector_size_, sector_size_, &mini_fat_pages_[first + i]);
    }
  }
  *next = mini_fat_pages_[page][sector % per_sector];
  return S_OK;
}

}  // namespace cfb
