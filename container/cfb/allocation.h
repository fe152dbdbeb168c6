// The allocation tables as the reader sees them: the FAT (its sectors listed
// by the header and the DIFAT chain) and the mini FAT with the mini stream,
// read a few sectors at a time when a chain first needs them, and the chains
// walked on them. This is the one owner of the rule that a sector belongs to
// one chain: a sector met again is a loop or two structures overlapping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/cfb/header.h"
#include "container/cfb/sector_file.h"
#include "container/cfb/sector_set.h"

namespace cfb {

class Allocation {
 public:
  // A chain of sectors, walked as far as needed. Every sector taken is
  // marked as owned (except for stream chains: follow_blindly).
  struct Chain {
    bool mini = false;  // mini sectors, linked by the mini FAT
    uint32_t next = 0;  // the sector after the last one taken
    std::vector<uint32_t> sectors;
    bool ended = false;
    std::string fault;  // why the walk stopped before the chain's end
    // A stream's chain: its sectors are not marked as owned by the file
    // (streams may share them); a regular chain still may not come back on
    // itself (own_sectors), a mini chain may (its walk is bounded by the
    // stream's size), as on the platform.
    bool follow_blindly = false;
    SectorSet* own_sectors = nullptr;
  };

  explicit Allocation(SectorFile& file) : file_(file) {}
  Allocation(const Allocation&) = delete;
  Allocation& operator=(const Allocation&) = delete;

  // The FAT sector numbers: the header's 109, then the DIFAT chain's.
  HRESULT ReadDifat(const Header& header);
  // The mini FAT from its first sector, and the mini stream: the root
  // entry's chain of mini_stream_size bytes.
  void StartMini(uint32_t first_mini_fat, uint32_t mini_stream_start, uint64_t mini_stream_size);
  // Regular sector numbers below this can be followed.
  uint32_t regular_limit() const { return regular_limit_; }

  static Chain StartChain(uint32_t start, bool mini);
  // Makes sector `index` of the chain and the link out of it known (so a
  // loop right after it is seen).
  HRESULT Reach(Chain& chain, size_t index);
  // Walks on to `count` sectors where the chain allows, for reading ahead;
  // a fault met stays in the chain for the call that needs that sector.
  void WalkAhead(Chain& chain, size_t count);

  // The first `count` sectors of a stream's chain, as the platform follows
  // it: neither marked as owned nor checked against other chains, but a
  // regular chain may not come back on itself. *sectors stays valid until
  // the next call.
  HRESULT WalkStream(uint32_t start, bool mini, uint64_t count,
                     const std::vector<uint32_t>** sectors);

  // Where byte in_mini of the mini stream lies in the file.
  HRESULT MiniStreamOffset(uint64_t in_mini, uint64_t* file_offset);

 private:
  // Step takes one more sector; WalkTo takes `count` sectors or stops at
  // the chain's end.
  HRESULT Step(Chain& chain);
  HRESULT WalkTo(Chain& chain, uint64_t count);
  HRESULT FatEntry(uint32_t sector, uint32_t* next);
  HRESULT MiniFatEntry(uint32_t sector, uint32_t* next);

  SectorFile& file_;
  SectorSet owned_;  // regular sectors taken by a chain (or the FAT, DIFAT)
  SectorSet mini_owned_;
  uint32_t regular_limit_ = 0;
  uint32_t mini_limit_ = 0;  // mini sectors in the mini stream

  std::vector<uint32_t> fat_sectors_;
  std::vector<std::vector<uint32_t>> fat_pages_;  // per FAT sector, empty until read
  SectorFile::ReadAhead fat_ahead_;
  Chain mini_fat_chain_;
  std::vector<std::vector<uint32_t>> mini_fat_pages_;
  SectorFile::ReadAhead mini_fat_ahead_;
  Chain mini_stream_;
  Chain stream_walk_;              // the stream chain being walked
  SectorSet stream_walk_sectors_;  // its sectors, for its own loops
};

}  // namespace cfb
