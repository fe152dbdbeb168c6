// Reading side of a compound file: opens it (header, DIFAT, root entry) and
// owns its parts, each reading its own structure over the sectors
// (SectorFile): the FAT (Allocation), the mini FAT and mini stream
// (MiniAllocation), the directory (Directory) and the streams' contents
// (StreamContents). Open reads and checks only the header, the DIFAT and the
// root entry; everything else is read when first needed and kept, sector by
// sector: FAT and mini FAT sectors, directory sectors, a storage's children
// (found when the storage is first opened or listed) and a stream's chain
// (walked and checked when the stream is first read). A fault is reported by
// the call that meets it, its status carrying the detail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "container/cfb/allocation.h"
#include "container/cfb/cfb.h"
#include "container/cfb/dir_entry.h"
#include "container/cfb/directory.h"
#include "container/cfb/header.h"
#include "container/cfb/mini_allocation.h"
#include "container/cfb/os.h"
#include "container/cfb/sector_file.h"
#include "container/cfb/stream_contents.h"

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
  // The file's size when it was opened.
  uint64_t file_size() const { return file_.size(); }
  // Which file was opened, as it stood then (exists = false for a file in
  // memory): a rewrite lands only over that file.
  const os::FileIdentity& identity() const { return identity_; }
  const DirEntry& root() const { return root_; }

  // The children of storage entry id (0 is the root; otherwise an id that
  // Children returned), in comparison order. Found on the first call by
  // walking the storage's whole sibling tree; later calls answer the same.
  HRESULT Children(uint32_t id, const std::vector<uint32_t>** out) {
    return directory_.Children(id, out);
  }
  // An entry that Children has returned, and its name alone.
  DirEntry entry(uint32_t id) const { return directory_.entry(id); }
  std::u16string_view name(uint32_t id) const { return directory_.name(id); }

  // Reads bytes [offset, offset + count) of stream entry id (returned by
  // Children), which must lie within its size.
  HRESULT ReadStream(uint32_t id, uint64_t offset, void* buffer, size_t count) {
    return streams_.Read(id, offset, buffer, count);
  }
  // Whether the whole of stream entry id can be read: its chain is walked
  // and must cover its size. Fails as ReadStream would, naming the stream,
  // before anyone takes memory for a size the file cannot hold.
  HRESULT CheckStream(uint32_t id) { return streams_.Check(id); }

 private:
  Reader() = default;
  HRESULT Load();
  HRESULT ReadHeader();
  HRESULT ReadRoot();

  SectorFile file_;
  os::FileIdentity identity_;
  Header header_;
  Allocation fat_{file_};
  MiniAllocation mini_{file_, fat_};
  Directory directory_{file_, fat_};
  StreamContents streams_{file_, fat_, mini_, directory_};
  DirEntry root_;
};

}  // namespace cfb
