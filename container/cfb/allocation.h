// The FAT as the reader sees it: its sectors listed by the header and the
// DIFAT chain, read a few at a time when a chain first needs their links.
// This is the one owner of the rule that a regular sector belongs to one
// chain (or is a FAT or DIFAT sector): chains walked on it ask it whether a
// sector is taken before they take it.
#pragma once

#include <cstdint>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/cfb/chain.h"
#include "container/cfb/header.h"
#include "container/cfb/sector_file.h"
#include "container/cfb/sector_set.h"

namespace cfb {

class Allocation final : public ChainTable {
 public:
  explicit Allocation(SectorFile& file) : file_(file) {}
  Allocation(const Allocation&) = delete;
  Allocation& operator=(const Allocation&) = delete;

  // The FAT sector numbers: the header's 109, then the DIFAT chain's, as
  // many as cover the file; memory follows the file, whatever its header
  // counts.
  HRESULT ReadDifat(const Header& header);

  // Regular sector numbers below this can be followed.
  uint32_t limit() const override { return limit_; }
  HRESULT Next(uint32_t sector, uint32_t* next) override;
  bool Owned(uint32_t sector) const override { return owned_.Contains(sector); }
  void Own(uint32_t sector) override { owned_.Insert(sector); }

 private:
  SectorFile& file_;
  SectorSet owned_;  // regular sectors taken by a chain (or the FAT, DIFAT)
  uint32_t limit_ = 0;

  std::vector<uint32_t> fat_sectors_;
  std::vector<std::vector<uint32_t>> fat_pages_;  // per FAT sector, empty until read
  SectorFile::ReadAhead fat_ahead_;
};

// Reads table sector sectors[page] (FAT or mini FAT) and the neighbours read
// ahead with it into their pages, which are empty until read.
HRESULT ReadTablePages(SectorFile& file, const std::vector<uint32_t>& sectors, size_t page,
                       SectorFile::ReadAhead& ahead, std::vector<std::vector<uint32_t>>& pages);

}  // namespace cfb
