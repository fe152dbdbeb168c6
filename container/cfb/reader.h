// Reading side of a compound file. Open reads and checks only the header,
// the DIFAT and the root entry; everything else is read when first needed
// and kept, sector by sector: FAT and mini FAT sectors, directory sectors, a
// storage's children (found when the storage is first opened or listed) and
// a stream's chain (walked and checked when the stream is first read). A
// fault is reported by the call that meets it, with a detail
// (FailureDetail).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/cfb/os.h"
#include "container/cfb/sector_set.h"

namespace cfb {

struct DirEntry {
  std::u16string name;
  uint8_t type = 0;
  uint32_t left = 0, right = 0, child = 0;
  CLSID clsid;
  uint32_t state_bits = 0;
  uint64_t created = 0, modified = 0;
  uint32_t start = 0;
  uint64_t size = 0;
};

class Reader {
 public:
  // Opens the file and checks its header, DIFAT and root entry.
  static HRESULT Open(const std::filesystem::path& path, std::shared_ptr<Reader>* out);
  // The same on a file already open (one in memory, say); path names it in
  // messages.
  static HRESULT OpenOn(const std::filesystem::path& path, os::File file,
                        std::shared_ptr<Reader>* out);

  // Bytes read from compound files by every reader of this process so far:
  // lets tests and benchmarks see what an operation costs.
  static uint64_t TotalBytesRead();

  const std::filesystem::path& path() const { return path_; }
  uint16_t major_version() const { return major_; }
  uint32_t sector_shift() const { return sector_shift_; }
  const DirEntry& root() const { return root_; }

  // The children of storage entry id (0 is the root; otherwise an id that
  // Children returned), in comparison order. Found on the first call by
  // walking the storage's whole sibling tree; later calls answer the same.
  HRESULT Children(uint32_t id, const std::vector<uint32_t>** out);
  // An entry that Children has returned.
  const DirEntry& entry(uint32_t id) const;

  // Reads bytes [offset, offset + count) of stream entry id (returned by
  // Children), which must lie within its size.
  HRESULT ReadStream(uint32_t id, uint64_t offset, void* buffer, size_t count);
  // Whether the whole of stream entry id can be read: its chain is walked
  // and must cover its size. Fails as ReadStream would, naming the stream,
  // before anyone takes memory for a size the file cannot hold.
  HRESULT CheckStream(uint32_t id);

 private:
  // A chain of sectors, walked as far as needed. Every sector taken is
  // marked as owned: a sector met again is a loop or two structures
  // overlapping (except for stream chains: follow_blindly).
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
  // Listings and stream chains remember their outcome, faults included.
  struct Listing {
    std::vector<uint32_t> ids;
    HRESULT hr = S_OK;
    std::string fault;
  };
  struct StreamChain {
    bool mini = false;
    uint32_t first = 0, length = 0;  // its sectors in chain_pool_
    bool checked = false;
    std::string fault;
  };
  // The run of table or directory sectors read at once: it grows while
  // reads stay next to sectors already read.
  struct ReadAhead {
    uint32_t min_bytes = 0;  // read at least this much around a sector
    size_t next = 0;
    uint32_t window = 1;
  };

  HRESULT Load();
  HRESULT ReadHeader();
  HRESULT ReadDifat();
  HRESULT ReadRoot();
  HRESULT Corrupt(const std::string& what) const;
  // Reads up to count bytes (fewer at the end of the file: *got) and counts them.
  HRESULT ReadRaw(uint64_t offset, void* buffer, size_t count, size_t* got);

  // Chains: Step takes one more sector; Reach makes sector `index` and the
  // link out of it known (so a loop right after it is seen); WalkTo takes
  // `count` sectors or stops at the chain's end.
  Chain StartChain(uint32_t start, bool mini) const;
  HRESULT Step(Chain& chain);
  HRESULT Reach(Chain& chain, size_t index);
  HRESULT WalkTo(Chain& chain, uint64_t count);
  HRESULT FatEntry(uint32_t sector, uint32_t* next);
  HRESULT MiniFatEntry(uint32_t sector, uint32_t* next);
  // Reads sectors[index] and, where they lie next to it in the file and
  // missing(i) says they are not read yet, its neighbours up to the
  // read-ahead window: sectors[*first] on, *count of them, into run_
  // (zeros past the file's end), valid until the next ReadRun.
  HRESULT ReadRun(const std::vector<uint32_t>& sectors, size_t index, ReadAhead& ahead,
                  const std::function<bool(size_t)>& missing, size_t* first, size_t* count);
  // Walks on to `count` sectors where the chain allows, for reading ahead;
  // a fault met stays in the chain for the call that needs that sector.
  void WalkAhead(Chain& chain, size_t count);

  // Directory.
  HRESULT Entry(uint32_t id, const DirEntry** out);
  // S_FALSE when the directory has no sector `page`.
  HRESULT LoadDirectoryPage(size_t page);
  HRESULT ListChildren(uint32_t id, Listing& listing);

  // Streams.
  HRESULT CheckedChain(uint32_t id, const StreamChain** out);
  HRESULT MiniStreamOffset(uint64_t in_mini, uint64_t* file_offset);

  std::filesystem::path path_;
  os::File file_;
  uint64_t file_size_ = 0;
  uint16_t major_ = 3;
  uint32_t sector_shift_ = 9;
  uint32_t sector_size_ = 512;
  uint32_t sector_count_ = 0;  // sectors (partly) present in the file
  uint32_t fat_sector_count_ = 0, first_dir_ = 0, first_mini_fat_ = 0, mini_fat_count_ = 0;
  uint32_t first_difat_ = 0, difat_count_ = 0;
  std::vector<uint32_t> header_difat_;
  std::vector<uint8_t> run_;

  SectorSet owned_;  // regular sectors taken by a chain (or the FAT, DIFAT)
  SectorSet mini_owned_;
  uint32_t regular_limit_ = 0;  // sector numbers below this can be followed
  uint32_t mini_limit_ = 0;     // mini sectors in the mini stream

  std::vector<uint32_t> fat_sectors_;
  std::vector<std::vector<uint32_t>> fat_pages_;  // per FAT sector, empty until read
  ReadAhead fat_ahead_;
  Chain mini_fat_chain_;
  std::vector<std::vector<uint32_t>> mini_fat_pages_;
  ReadAhead mini_fat_ahead_;
  Chain mini_stream_;

  Chain dir_chain_;
  std::vector<std::vector<DirEntry>> dir_pages_;  // per directory sector, empty until read
  ReadAhead dir_ahead_;
  std::vector<bool> visited_;  // entries already placed under a storage
  DirEntry root_;
  // Per entry: its listing (storages) or chain (streams), kNoSlot until
  // made; deques keep them in place as more are made.
  static constexpr uint32_t kNoSlot = 0xFFFFFFFF;
  std::vector<uint32_t> listing_slot_, stream_slot_;
  std::deque<Listing> listings_;
  std::deque<StreamChain> streams_;
  std::vector<uint32_t> chain_pool_;  // the sectors of every stream chain walked
  Chain walk_;                        // the stream chain being walked
  SectorSet walk_sectors_;            // its sectors, for its own loops
};

}  // namespace cfb
