// The mini allocation as the reader sees it: the mini FAT (a regular chain
// from the header, read a few sectors at a time when a mini chain first
// needs its links) and the mini stream that holds the mini sectors (the root
// entry's regular chain), both walked only as far as needed.
#pragma once

#include <cstdint>
#include <vector>

#include "container/cfb/allocation.h"
#include "container/cfb/cfb.h"
#include "container/cfb/chain.h"
#include "container/cfb/sector_file.h"
#include "container/cfb/sector_set.h"

namespace cfb {

class MiniAllocation final : public ChainTable {
 public:
  MiniAllocation(SectorFile& file, Allocation& fat) : file_(file), fat_(fat) {}
  MiniAllocation(const MiniAllocation&) = delete;
  MiniAllocation& operator=(const MiniAllocation&) = delete;

  // The mini FAT from its first sector, and the mini stream: the root
  // entry's chain of mini_stream_size bytes.
  void Start(uint32_t first_mini_fat, uint32_t mini_stream_start, uint64_t mini_stream_size);

  // Mini sector numbers below this lie in the mini stream.
  uint32_t limit() const override { return limit_; }
  HRESULT Next(uint32_t sector, uint32_t* next) override;
  bool Owned(uint32_t sector) const override { return owned_.Contains(sector); }
  void Own(uint32_t sector) override { owned_.Insert(sector); }

  // Where byte in_mini of the mini stream lies in the file.
  HRESULT MiniStreamOffset(uint64_t in_mini, uint64_t* file_offset);

 private:
  SectorFile& file_;
  Allocation& fat_;
  SectorSet owned_;
  uint32_t limit_ = 0;

  Chain mini_fat_chain_;
  std::vector<std::vector<uint32_t>> mini_fat_pages_;  // per mini FAT sector, empty until read
  SectorFile::ReadAhead mini_fat_ahead_;
  Chain mini_stream_;
};

}  // namespace cfb
