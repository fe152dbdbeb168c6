// The directory as the reader sees it: 128-byte entries on a regular chain,
// read a few sectors at a time when first needed, and each storage's
// children, found when the storage is first listed by walking its whole
// sibling tree.
#pragma once

#include <cstdint>
#include <deque>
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
  HRESULT Open(uint32_t first_sector, const DirEntry** root);

  // The children of storage entry id (0 is the root; otherwise an id that
  // Children returned), in comparison order. Found on the first call;
  // later calls answer the same.
  HRESULT Children(uint32_t id, const std::vector<uint32_t>** out);
  // An entry that Children has returned.
  const DirEntry& entry(uint32_t id) const;
  // Entry ids below this lie in the directory sectors known so far.
  size_t known_entries() const { return visited_.size(); }

 private:
  // A listing remembers its outcome, faults included.
  struct Listing {
    std::vector<uint32_t> ids;
    HRESULT hr = S_OK;  // with its detail
  };

  HRESULT Entry(uint32_t id, const DirEntry** out);
  // S_FALSE when the directory has no sector `page`.
  HRESULT LoadPage(size_t page);
  HRESULT ListChildren(uint32_t id, Listing& listing);

  SectorFile& file_;
  Allocation& fat_;
  Chain chain_;
  std::vector<std::vector<DirEntry>> pages_;  // per directory sector, empty until read
  SectorFile::ReadAhead ahead_;
  std::vector<bool> visited_;  // entries already placed under a storage
  // Per entry: its listing (storages), kNoSlot until made; a deque keeps
  // them in place as more are made.
  static constexpr uint32_t kNoSlot = 0xFFFFFFFF;
  std::vector<uint32_t> listing_slot_;
  std::deque<Listing> listings_;
};

}  // namespace cfb
