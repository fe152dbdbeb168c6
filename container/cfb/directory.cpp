// The directory: entries read a sector at a time when first needed, and each
// storage's children found by walking its sibling tree.
#include "container/cfb/directory.h"

#include <algorithm>
#include <cstring>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"
#include "container/cfb/names.h"

namespace cfb {

using namespace format;

HRESULT Directory::Open(uint32_t first_sector, DirEntry* root) {
  chain_ = Chain(fat_, first_sector);
  // A storage's sibling tree is walked from its middle entry outwards: its
  // entries are read a few sectors at a time.
  ahead_.min_bytes = 4096;
  const Compact* first = nullptr;
  HRESULT hr = Entry(0, &first);
  if (Failed(hr)) return hr;
  if (first->type != kTypeRoot && first->type != kTypeStorage) {
    return Corrupt("the first directory entry is not the root");
  }
  visited_[0] = true;
  *root = entry(0);
  return S_OK;
}

DirEntry Directory::entry(uint32_t id) const {
  const Compact& c = entries_[id];
  DirEntry e;
  e.name = name(id);
  e.type = c.type;
  e.color = c.color;
  e.left = c.left;
  e.right = c.right;
  e.child = c.child;
  e.start = c.start;
  e.size = c.size;
  if (c.extra != kNoExtra) {
    const Extra& x = extras_[c.extra];
    e.clsid = x.clsid;
    e.state_bits = x.state_bits;
    e.created = x.created;
    e.modified = x.modified;
  }
  return e;
}

std::u16string_view Directory::name(uint32_t id) const {
  const Compact& c = entries_[id];
  return {names_[c.name_at >> kNameBlockShift].get() + (c.name_at & (kNameBlock - 1)),
          c.name_length};
}

void Directory::Keep(const DirEntry& e, Compact* out) {
  Compact& c = *out;
  c.left = e.left;
  c.right = e.right;
  c.child = e.child;
  c.start = e.start;
  c.size = e.size;
  c.type = e.type;
  c.slot = kNoSlot;
  c.color = e.color;
  c.name_length = static_cast<uint8_t>(e.name.size());  // at most 32 units
  if (names_.empty() || names_used_ + e.name.size() > names_capacity_) {
    // Blocks grow from a small one: a file of a few elements takes little.
    names_capacity_ = names_.empty() ? 512 : std::min(kNameBlock, 2 * names_capacity_);
    names_.push_back(std::make_unique<char16_t[]>(names_capacity_));
    names_used_ = 0;
  }
  c.name_at = static_cast<uint32_t>(((names_.size() - 1) << kNameBlockShift) | names_used_);
  std::copy(e.name.begin(), e.name.end(), names_.back().get() + names_used_);
  names_used_ += static_cast<uint32_t>(e.name.size());
  static constexpr uint8_t kZeroClsid[sizeof e.clsid.bytes] = {};
  const bool plain = e.state_bits == 0 && e.created == 0 && e.modified == 0 &&
                     std::memcmp(e.clsid.bytes, kZeroClsid, sizeof kZeroClsid) == 0;
  c.extra = plain ? kNoExtra : static_cast<uint32_t>(extras_.size());
  if (!plain) extras_.push_back({e.clsid, e.state_bits, e.created, e.modified});
}

HRESULT Directory::LoadPage(size_t page) {
  // The chain cannot hold more sectors than the file.
  if (page >= fat_.limit()) return S_FALSE;
  const uint32_t per_sector = file_.sector_size() / kDirEntrySize;
  const bool loaded = page < page_read_.size() && page_read_[page];
  if (!loaded) chain_.WalkAhead(page + 2 * size_t{ahead_.window} + 1);
  // Also for a page read ahead: a fault in the link out of it is reported
  // by the first use of its entries.
  HRESULT hr = chain_.Reach(page);
  const std::vector<uint32_t>& sectors = chain_.sectors();
  page_read_.resize(sectors.size(), false);
  entries_.resize(sectors.size() * per_sector);
  visited_.resize(sectors.size() * per_sector, false);
  if (hr == STG_E_DOCFILECORRUPT) return Corrupt("directory: " + FailureDetail(hr));
  if (Failed(hr)) return hr;
  if (page >= sectors.size()) return S_FALSE;
  if (loaded) return S_OK;
  size_t first = 0, count = 0;
  hr = file_.ReadRun(
      sectors, page, ahead_, [&](size_t i) { return !page_read_[i]; }, &first, &count);
  if (Failed(hr)) return hr;
  for (size_t i = 0; i < count; ++i) {
    page_read_[first + i] = true;
    for (uint32_t k = 0; k < per_sector; ++k) {
      // Sizes of 512-byte-sector files have 32 bits, whatever the version says.
      const DirEntry e = DirEntry::Read(file_.run() + i * file_.sector_size() + k * kDirEntrySize,
                                        file_.sector_shift() == 9 ? 3 : 4);
      Keep(e, &entries_[(first + i) * per_sector + k]);
    }
  }
  return S_OK;
}

HRESULT Directory::Entry(uint32_t id, const Compact** out) {
  const uint32_t per_sector = file_.sector_size() / kDirEntrySize;
  const size_t page = id / per_sector;
  // Most lookups: a page read, with the link out of it known to be sound.
  if (page < page_read_.size() && page_read_[page] &&
      (page + 1 < chain_.sectors().size() || chain_.ended())) {
    *out = &entries_[id];
    return S_OK;
  }
  HRESULT hr = LoadPage(page);
  if (Failed(hr)) return hr;
  if (hr == S_FALSE) {
    if (chain_.sectors().empty()) return Corrupt("the directory is empty");
    return Corrupt("a directory entry points outside the directory (" + Hex(id) + ")");
  }
  *out = &entries_[id];
  return S_OK;
}

HRESULT Directory::Children(uint32_t id, const std::vector<uint32_t>** out) {
  uint32_t& listing_slot = slot(id);
  const bool fresh = listing_slot == kNoSlot;
  if (fresh) {
    listing_slot = static_cast<uint32_t>(listings_.size());
    listings_.emplace_back();
  }
  Listing& listing = listings_[listing_slot];
  if (fresh) {
    // Kept whatever the outcome: the entries met are marked as placed, so a
    // second walk would see them as a loop.
    listing.hr = ListChildren(id, listing);
  }
  if (Failed(listing.hr)) return listing.hr;
  *out = &listing.ids;
  return S_OK;
}

HRESULT Directory::ListChildren(uint32_t id, Listing& listing) {
  // Only the order is trusted, not colours or balance: the whole tree is
  // walked (iteratively, each entry once across all storages), so that a
  // mis-sorted or degenerate tree still yields every element.
  const Compact* parent = nullptr;
  HRESULT hr = Entry(id, &parent);
  if (Failed(hr)) return hr;
  std::vector<uint32_t> pending;
  if (parent->child != kNoStream) pending.push_back(parent->child);
  std::vector<uint32_t>& kids = listing.ids;
  while (!pending.empty()) {
    const uint32_t child = pending.back();
    pending.pop_back();
    const Compact* e = nullptr;
    if (Failed(hr = Entry(child, &e))) return hr;
    if (visited_[child]) return Corrupt("directory entries loop at entry " + std::to_string(child));
    visited_[child] = true;
    if (e->type != kTypeStorage && e->type != kTypeStream && e->type != kTypeRoot) {
      return Corrupt("directory entry " + std::to_string(child) + " has type " +
                     std::to_string(e->type));
    }
    kids.push_back(child);
    if (e->left != kNoStream) pending.push_back(e->left);
    if (e->right != kNoStream) pending.push_back(e->right);
  }
  std::stable_sort(kids.begin(), kids.end(),
                   [&](uint32_t a, uint32_t b) { return CompareNames(name(a), name(b)) < 0; });
  return S_OK;
}

}  // namespace cfb
