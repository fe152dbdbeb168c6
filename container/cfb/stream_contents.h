// The contents of the streams as the reader sees them: a stream's chain is
// walked and checked against its size at its first read (or check) and kept
// with its outcome; reads then go one system call per run of contiguous
// sectors.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "container/cfb/allocation.h"
#include "container/cfb/cfb.h"
#include "container/cfb/chain.h"
#include "container/cfb/directory.h"
#include "container/cfb/mini_allocation.h"
#include "container/cfb/sector_file.h"

namespace cfb {

class StreamContents {
 public:
  StreamContents(SectorFile& file, Allocation& fat, MiniAllocation& mini, Directory& directory)
      : file_(file), mini_(mini), directory_(directory), walk_(fat, mini) {}
  StreamContents(const StreamContents&) = delete;
  StreamContents& operator=(const StreamContents&) = delete;

  // Reads bytes [offset, offset + count) of stream entry id (returned by
  // the directory's Children), which must lie within its size.
  HRESULT Read(uint32_t id, uint64_t offset, void* buffer, size_t count);
  // Whether the whole of stream entry id can be read: its chain is walked
  // and must cover its size.
  HRESULT Check(uint32_t id);

 private:
  // A stream's chain remembers its outcome, faults included.
  struct StreamChain {
    bool mini = false;
    uint32_t first = 0, length = 0;  // its sectors in pool_
    bool checked = false;
    std::string fault;
  };

  HRESULT CheckedChain(uint32_t id, const StreamChain** out);

  SectorFile& file_;
  MiniAllocation& mini_;
  Directory& directory_;
  StreamWalk walk_;
  // The chains made, by the directory's slot of their entries; a deque
  // keeps them in place as more are made.
  std::deque<StreamChain> chains_;
  std::vector<uint32_t> pool_;  // the sectors of every stream chain walked
};

}  // namespace cfb
