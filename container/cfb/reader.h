// Reading side of a compound file: the header, the allocation tables (FAT,
// DIFAT, mini FAT) and the directory are read and checked at open; stream
// contents are read on request, one system call per run of contiguous
// sectors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/cfb/os.h"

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
  // Opens and checks the file. Failures carry a detail (FailureDetail).
  static HRESULT Open(const std::filesystem::path& path, std::shared_ptr<Reader>* out);

  const std::filesystem::path& path() const { return path_; }
  uint16_t major_version() const { return major_; }
  uint32_t sector_shift() const { return sector_shift_; }
  const std::vector<DirEntry>& entries() const { return entries_; }
  // The children of a storage entry (0 is the root), as found in its tree.
  const std::vector<uint32_t>& children(uint32_t id) const;

  // Reads bytes [offset, offset + count) of stream entry id, which must lie
  // within its size.
  HRESULT ReadStream(uint32_t id, uint64_t offset, void* buffer, size_t count) const;

 private:
  struct Chain {
    uint32_t first = 0;  // index into chain_pool_
    uint32_t length = 0;
    bool mini = false;
    std::string fault;  // why the stream cannot be read, if it cannot
  };

  HRESULT Load();
  HRESULT ReadHeader();
  HRESULT ReadFat();
  HRESULT WalkChain(const std::vector<uint32_t>& table, uint32_t start, uint32_t limit,
                    std::vector<uint8_t>& owned, std::vector<uint32_t>* out, std::string* fault);
  HRESULT ReadSectors(const std::vector<uint32_t>& chain, std::vector<uint8_t>* out);
  HRESULT ReadDirectory();
  HRESULT BuildTree();
  HRESULT MapStreams();
  HRESULT Corrupt(const std::string& what) const;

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
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> mini_fat_;
  std::vector<uint32_t> mini_stream_chain_;  // regular sectors holding the mini stream
  uint64_t mini_stream_size_ = 0;
  std::vector<uint8_t> owned_;  // regular sectors already claimed by a chain
  std::vector<DirEntry> entries_;
  std::vector<std::vector<uint32_t>> children_;
  std::vector<Chain> chains_;  // per entry, streams only
  std::vector<uint32_t> chain_pool_;
};

}  // namespace cfb
