// A chain of sectors walked link by link on a sector table (the FAT for
// regular sectors, the mini FAT for mini sectors), only as far as a caller
// needs, and the walk of a stream's chain as the platform follows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/cfb/sector_set.h"

namespace cfb {

// What a chain is walked on. The table owns its sectors: a chain asks
// whether a sector is owned already before taking it, and marks it once
// taken, so that a sector met again is a loop or two structures overlapping.
class ChainTable {
 public:
  // Sector numbers below this can be followed.
  virtual uint32_t limit() const = 0;
  // The link out of sector (below limit()); STG_E_DOCFILECORRUPT with its
  // detail when the table cannot be read there.
  virtual HRESULT Next(uint32_t sector, uint32_t* next) = 0;
  virtual bool Owned(uint32_t sector) const = 0;
  virtual void Own(uint32_t sector) = 0;

 protected:
  ~ChainTable() = default;
};

class Chain {
 public:
  Chain() = default;
  // A chain from start whose sectors the table comes to own.
  Chain(ChainTable& table, uint32_t start) : table_(&table), next_(start) {}

  // Makes sector `index` of the chain and the link out of it known (so a
  // loop right after it is seen).
  HRESULT Reach(size_t index);
  // Takes `count` sectors or stops at the chain's end.
  HRESULT WalkTo(uint64_t count);
  // Walks on to `count` sectors where the chain allows, for reading ahead;
  // a fault met stays in the chain for the call that needs that sector.
  void WalkAhead(size_t count);

  const std::vector<uint32_t>& sectors() const { return sectors_; }
  bool ended() const { return ended_; }

 private:
  friend class StreamWalk;

  // Takes one more sector, or records why the chain stops.
  HRESULT Step();

  ChainTable* table_ = nullptr;
  uint32_t next_ = 0;  // the sector after the last one taken
  std::vector<uint32_t> sectors_;
  bool ended_ = false;
  std::string fault_;  // why the walk stopped before the chain's end
  // A stream's chain: its sectors are not marked as owned by the table
  // (streams may share them); a regular one still may not come back on
  // itself (own_sectors_).
  bool follow_blindly_ = false;
  SectorSet* own_sectors_ = nullptr;
};

// The chains of streams, one at a time.
class StreamWalk {
 public:
  StreamWalk(ChainTable& regular, ChainTable& mini) : regular_(regular), mini_(mini) {}
  StreamWalk(const StreamWalk&) = delete;
  StreamWalk& operator=(const StreamWalk&) = delete;

  // The first `count` sectors of a stream's chain, as the platform follows
  // it: neither marked as owned nor checked against other chains, but a
  // regular chain may not come back on itself (a mini chain may: its walk
  // is bounded by the stream's size). *sectors stays valid until the next
  // call.
  HRESULT Walk(uint32_t start, bool mini, uint64_t count, const std::vector<uint32_t>** sectors);

 private:
  ChainTable& regular_;
  ChainTable& mini_;
  Chain walk_;              // the stream chain being walked
  SectorSet walk_sectors_;  // its sectors, for its own loops
};

}  // namespace cfb
