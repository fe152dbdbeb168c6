// The chain walk: each link checked for the chain's end, free sectors,
// sectors outside the table, loops and overlaps before it is taken.
#include "container/cfb/chain.h"

#include "container/cfb/fault.h"
#include "container/cfb/format.h"

namespace cfb {

using namespace format;

HRESULT Chain::Step() {
  const uint32_t sector = next_;
  if (sector == kEndOfChain) {
    ended_ = true;
    return S_OK;
  }
  if (sector == kFreeSect) {
    fault_ = "a chain runs into a free sector";
    return S_OK;
  }
  if (sector >= table_->limit()) {
    fault_ = "a chain leaves the file (sector " + Hex(sector) + ")";
    return S_OK;
  }
  if ((!follow_blindly_ && table_->Owned(sector)) ||
      (own_sectors_ && own_sectors_->Contains(sector))) {
    fault_ = "chains loop or overlap at sector " + std::to_string(sector);
    return S_OK;
  }
  // The link first: a failed read leaves the chain as it was.
  uint32_t next = 0;
  HRESULT hr = table_->Next(sector, &next);
  if (hr == STG_E_DOCFILECORRUPT) {
    fault_ = FailureDetail(hr);
    return S_OK;
  }
  if (Failed(hr)) return hr;
  if (!follow_blindly_) table_->Own(sector);
  if (own_sectors_) own_sectors_->Insert(sector);
  sectors_.push_back(sector);
  next_ = next;
  return S_OK;
}

HRESULT Chain::Reach(size_t index) {
  for (;;) {
    if (index + 1 < sectors_.size() || ended_) return S_OK;
    if (!fault_.empty()) return Corrupt(fault_);
    HRESULT hr = Step();
    if (Failed(hr)) return hr;
  }
}

HRESULT Chain::WalkTo(uint64_t count) {
  while (sectors_.size() < count && !ended_) {
    if (!fault_.empty()) return Corrupt(fault_);
    HRESULT hr = Step();
    if (Failed(hr)) return hr;
  }
  return S_OK;
}

void Chain::WalkAhead(size_t count) {
  while (sectors_.size() < count && !ended_ && fault_.empty()) {
    if (Failed(Step())) return;
  }
}

HRESULT StreamWalk::Walk(uint32_t start, bool mini, uint64_t count,
                         const std::vector<uint32_t>** sectors) {
  // One chain reused, its sectors' room kept from walk to walk.
  walk_.table_ = mini ? &mini_ : &regular_;
  walk_.next_ = start;
  walk_.sectors_.clear();
  walk_.ended_ = false;
  walk_.fault_.clear();
  walk_.follow_blindly_ = true;
  walk_sectors_ = SectorSet();
  walk_.own_sectors_ = mini ? nullptr : &walk_sectors_;
  *sectors = &walk_.sectors_;
  return walk_.WalkTo(count);
}

}  // namespace cfb
