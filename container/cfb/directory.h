// The directory as the reader sees it: 128-byte entries on a regular chain,
// read a few sectors at a time when first needed, and each storage's
// children, found when the storage is first listed by walking its whole
// sibling tree.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "container/cfb/allocation.h"
#include "container/cfb/cfb.h"
#include "container/cfb/chain.h"
#include "container/cfb/dir_entry.h"
#include "container/cfb/sector_file.h"

namespace cfb {

class Directory {
 public:
  Directory(SectorFile& file, Allocation& fat) : file_(file), fat_(fat) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Starts the directory at its first sector and reads the first entry,
  // which must be a root (or storage) entry.
  HRESULT Open(uint32_t first_sector, DirEntry* root);

  // The children of storage entry id (0 is the root; otherwise an id that
  // Children returned), in comparison order. Found on the first call;
  // later calls answer the same.
  HRESULT Children(uint32_t id, const std::vector<uint32_t>** out);
  // An entry that Children has returned, whole (its name copied).
  DirEntry entry(uint32_t id) const;
  // Parts of such an entry, without a copy.
  std::u16string_view name(uint32_t id) const;
  uint32_t start(uint32_t id) const { return entries_[id].start; }
  uint64_t size(uint32_t id) const { return entries_[id].size; }
  // A number the reader keeps with entry id: its listing here (a storage),
  // its stream chain in StreamContents (a stream); kNoSlot until made.
  static constexpr uint32_t kNoSlot = 0xFFFFFFFF;
  uint32_t& slot(uint32_t id) { return entries_[id].slot; }
  // Entry ids below this lie in the directory sectors known so far.
  size_t known_entries() const { return visited_.size(); }

 private:
  // A listing remembers its outcome, faults included.
  struct Listing {
    std::vector<uint32_t> ids;
    HRESULT hr = S_OK;  // with its detail
  };

  // An entry as kept: a directory of a million entries takes about 70
  // bytes for each (this, and the name in names_), not the 128 of the file
  // and a string of its own. Class id, state bits and times, rarely set,
  // lie in extras_.
  struct Compact {
    uint32_t left, right, child, start;
    uint64_t size;
    uint32_t name_at;  // in names_
    uint32_t extra;    // in extras_, or kNoExtra
    uint32_t slot;     // see slot()
    uint8_t name_length, type, color;
  };
  struct Extra {
    CLSID clsid;
    uint32_t state_bits;
    uint64_t created, modified;
  };
  static constexpr uint32_t kNoExtra = 0xFFFFFFFF;
  // Names one after another in blocks of up to kNameBlock units (a name
  // never straddles two), so that the arena grows without moving; name_at
  // is the block's number, shifted, and the place in it.
  static constexpr uint32_t kNameBlockShift = 15;
  static constexpr uint32_t kNameBlock = 1u << kNameBlockShift;

  HRESULT Entry(uint32_t id, const Compact** out);
  // S_FALSE when the directory has no sector `page`.
  HRESULT LoadPage(size_t page);
  HRESULT ListChildren(uint32_t id, Listing& listing);
  void Keep(const DirEntry& entry, Compact* out);

  SectorFile& file_;
  Allocation& fat_;
  Chain chain_;
  std::deque<Compact> entries_;  // per entry of the sectors known so far
  std::vector<bool> page_read_;  // per directory sector
  std::vector<std::unique_ptr<char16_t[]>> names_;
  uint32_t names_used_ = 0;      // units used in the last block
  uint32_t names_capacity_ = 0;  // units in the last block
  std::deque<Extra> extras_;
  SectorFile::ReadAhead ahead_;
  std::vector<bool> visited_;  // entries already placed under a storage
  // The listings made (see slot()); a deque keeps them in place as more
  // are made.
  std::deque<Listing> listings_;
};

}  // namespace cfb
