// Reading side of a compound file, over its sectors (SectorFile) and its
// allocation tables (Allocation), with the directory (reader_directory.cpp)
// and stream contents (reader_stream.cpp). Open reads and checks only the
// header, the DIFAT and the root entry; everything else is read when first needed
// and kept, sector by sector: FAT and mini FAT sectors, directory sectors, a
// storage's children (found when the storage is first opened or listed) and
// a stream's chain (walked and checked when the stream is first read). A
// fault is reported by the call that meets it, its status carrying the
// detail.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "container/cfb/allocation.h"
#include "container/cfb/cfb.h"
#include "container/cfb/dir_entry.h"
#include "container/cfb/header.h"
#include "container/cfb/os.h"
#include "container/cfb/sector_file.h"
#include "container/cfb/sector_set.h"

namespace cfb {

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
  static uint64_t TotalBytesRead() { return SectorFile::TotalBytesRead(); }

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  const std::filesystem::path& path() const { return file_.path(); }
  uint16_t major_version() const { return header_.major_version; }
  uint32_t sector_shift() const { return file_.sector_shift(); }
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
  using Chain = Allocation::Chain;
  // Listings and stream chains remember their outcome, faults included.
  struct Listing {
    std::vector<uint32_t> ids;
    HRESULT hr = S_OK;  // with its detail
  };
  struct StreamChain {
    bool mini = false;
    uint32_t first = 0, length = 0;  // its sectors in chain_pool_
    bool checked = false;
    std::string fault;
  };

  Reader() = default;
  HRESULT Load();
  HRESULT ReadHeader();
  HRESULT ReadRoot();

  // Directory.
  HRESULT Entry(uint32_t id, const DirEntry** out);
  // S_FALSE when the directory has no sector `page`.
  HRESULT LoadDirectoryPage(size_t page);
  HRESULT ListChildren(uint32_t id, Listing& listing);

  // Streams.
  HRESULT CheckedChain(uint32_t id, const StreamChain** out);

  SectorFile file_;
  Header header_;
  Allocation allocation_{file_};

  Chain dir_chain_;
  std::vector<std::vector<DirEntry>> dir_pages_;  // per directory sector, empty until read
  SectorFile::ReadAhead dir_ahead_;
  std::vector<bool> visited_;  // entries already placed under a storage
  DirEntry root_;
  // Per entry: its listing (storages) or chain (streams), kNoSlot until
  // made; deques keep them in place as more are made.
  static constexpr uint32_t kNoSlot = 0xFFFFFFFF;
  std::vector<uint32_t> listing_slot_, stream_slot_;
  std::deque<Listing> listings_;
  std::deque<StreamChain> streams_;
  std::vector<uint32_t> chain_pool_;  // the sectors of every stream chain walked
};

}  // namespace cfb
