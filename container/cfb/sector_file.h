// The sectors of a compound file as the reader sees them: where sector n
// lies, how many the file holds (a last one may be cut short), and reads of
// runs of neighbouring sectors that grow while reads stay next to each other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/cfb/os.h"

namespace cfb {

class SectorFile {
 public:
  // The run of table or directory sectors read at once: it grows while
  // reads stay next to sectors already read.
  struct ReadAhead {
    uint32_t min_bytes = 0;  // read at least this much around a sector
    size_t next = 0;
    uint32_t window = 1;
  };

  // Bytes read from compound files by every reader of this process so far:
  // lets tests and benchmarks see what an operation costs.
  static uint64_t TotalBytesRead();

  SectorFile() = default;
  SectorFile(std::filesystem::path path, os::File file)
      : path_(std::move(path)), file_(std::move(file)) {}

  // Takes the file's size, before LayOut.
  HRESULT MeasureSize() { return os::FileSize(file_, &size_); }
  // Fixes the sector size; false when the file has too many sectors.
  bool LayOut(uint32_t sector_shift);

  const std::filesystem::path& path() const { return path_; }
  uint64_t size() const { return size_; }
  uint32_t sector_shift() const { return sector_shift_; }
  uint32_t sector_size() const { return sector_size_; }
  uint32_t sector_count() const { return sector_count_; }  // (partly) present in the file
  uint64_t SectorOffset(uint32_t sector) const { return (uint64_t{sector} + 1) * sector_size_; }

  // Reads up to count bytes (fewer at the end of the file: *got) and counts them.
  HRESULT ReadRaw(uint64_t offset, void* buffer, size_t count, size_t* got);
  // Reads sectors[index] and, where they lie next to it in the file and
  // missing(i) says they are not read yet, its neighbours up to the
  // read-ahead window: sectors[*first] on, *count of them, into run()
  // (zeros past the file's end), valid until the next ReadRun.
  HRESULT ReadRun(const std::vector<uint32_t>& sectors, size_t index, ReadAhead& ahead,
                  const std::function<bool(size_t)>& missing, size_t* first, size_t* count);
  const uint8_t* run() const { return run_.data(); }

 private:
  std::filesystem::path path_;
  os::File file_;
  uint64_t size_ = 0;
  uint32_t sector_shift_ = 9;
  uint32_t sector_size_ = 512;
  uint32_t sector_count_ = 0;
  std::vector<uint8_t> run_;
};

}  // namespace cfb
