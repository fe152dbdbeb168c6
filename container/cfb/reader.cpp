// Opening a compound file: the header, the DIFAT and the root entry, and the
// order of the checks.
#include "container/cfb/reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"

namespace cfb {

using namespace format;

namespace {

std::atomic<uint64_t> total_bytes_read{0};

}  // namespace

HRESULT Reader::Open(const std::filesystem::path& path, std::shared_ptr<Reader>* out) {
  os::File file;
  HRESULT hr = os::OpenForReading(path, &file);
  if (Failed(hr)) return hr;
  return OpenOn(path, std::move(file), out);
}

HRESULT Reader::OpenOn(const std::filesystem::path& path, os::File file,
                       std::shared_ptr<Reader>* out) {
  auto reader = std::shared_ptr<Reader>(new Reader());
  reader->path_ = path;
  reader->file_ = std::move(file);
  HRESULT hr = reader->Load();
  if (Failed(hr)) return hr;
  *out = std::move(reader);
  return S_OK;
}

uint64_t Reader::TotalBytesRead() { return total_bytes_read.load(std::memory_order_relaxed); }

HRESULT Reader::Corrupt(const std::string& what) const { return Fault(STG_E_DOCFILECORRUPT, what); }

HRESULT Reader::ReadRaw(uint64_t offset, void* buffer, size_t count, size_t* got) {
  *got = 0;
  HRESULT hr = os::ReadAt(file_, offset, buffer, count, got);
  if (Failed(hr)) return hr;
  total_bytes_read.fetch_add(*got, std::memory_order_relaxed);
  return S_OK;
}

HRESULT Reader::Load() {
  HRESULT hr = os::FileSize(file_, &file_size_);
  if (Failed(hr)) return hr;
  if (Failed(hr = ReadHeader())) return hr;
  if (Failed(hr = ReadDifat())) return hr;
  const uint64_t followable = uint64_t{fat_sectors_.size()} * (sector_size_ / 4);
  regular_limit_ = static_cast<uint32_t>(std::min<uint64_t>(sector_count_, followable));
  fat_pages_.resize(fat_sectors_.size());
  dir_chain_ = StartChain(first_dir_, false);
  // A storage's sibling tree is walked from its middle entry outwards: its
  // entries are read a few sectors at a time.
  dir_ahead_.min_bytes = 4096;
  if (Failed(hr = ReadRoot())) return hr;
  mini_fat_chain_ = StartChain(first_mini_fat_, false);
  mini_stream_ = StartChain(root_.start, false);
  mini_limit_ =
      static_cast<uint32_t>(std::min<uint64_t>(root_.size / kMiniSectorSize, kMaxRegSect));
  return S_OK;
}

HRESULT Reader::ReadHeader() {
  uint8_t h[kHeaderSize];
  if (file_size_ < kHeaderSize) {
    return Fault(STG_E_INVALIDHEADER, "it is shorter than the 512-byte header");
  }
  size_t got = 0;
  HRESULT hr = ReadRaw(0, h, kHeaderSize, &got);
  if (Failed(hr)) return hr;
  if (got != kHeaderSize || std::memcmp(h, kMagic, sizeof kMagic) != 0) {
    return Fault(STG_E_INVALIDHEADER, "the compound-file signature is missing");
  }
  // The byte-order mark and the major version are not checked (see
  // tolerance.h): the sector size alone decides the layout.
  major_ = Get16(h + 0x1A);
  sector_shift_ = Get16(h + 0x1E);
  if (sector_shift_ != 9 && sector_shift_ != 12) {
    return Corrupt("sector size 2^" + std::to_string(sector_shift_) + " is not 512 or 4096");
  }
  sector_size_ = 1u << sector_shift_;
  if (Get16(h + 0x20) != kMiniSectorShift) return Corrupt("the mini sector size is not 64");
  if (Get32(h + 0x38) != kMiniStreamCutoff) return Corrupt("the mini stream cutoff is not 4096");
  fat_sector_count_ = Get32(h + 0x2C);
  first_dir_ = Get32(h + 0x30);
  first_mini_fat_ = Get32(h + 0x3C);
  mini_fat_count_ = Get32(h + 0x40);
  first_difat_ = Get32(h + 0x44);
  difat_count_ = Get32(h + 0x48);
  // Sector n starts at (n + 1) * sector size; a last sector may be short.
  const uint64_t sectors = file_size_ <= sector_size_
                               ? 0
                               : (file_size_ - sector_size_ + sector_size_ - 1) / sector_size_;
  if (sectors > kMaxRegSect) return Corrupt("the file is too large");
  sector_count_ = static_cast<uint32_t>(sectors);
  if (fat_sector_count_ == 0) return Corrupt("the header gives no FAT sector");
  for (uint32_t i = 0; i < kHeaderDifatEntries; ++i)
    header_difat_.push_back(Get32(h + 0x4C + 4 * i));
  return S_OK;
}

HRESULT Reader::ReadDifat() {
  // FAT sector numbers: the header's 109, then the DIFAT sector chain (one
  // DIFAT sector per 127 FAT sectors, so reading it all costs little). A
  // chain ending in FREESECT instead of ENDOFCHAIN is accepted.
  auto take = [&](uint32_t sector) -> HRESULT {
    if (fat_sectors_.size() >= fat_sector_count_) return S_OK;
    if (sector == kFreeSect) return S_FALSE;  // fewer than counted: use what is there
    // A FAT sector outside the file is kept: only a chain that needs one of
    // its entries fails (FatEntry).
    if (sector > kMaxRegSect) return S_FALSE;
    if (owned_.Contains(sector)) {
      return Corrupt("FAT sector " + std::to_string(sector) + " is listed twice");
    }
    owned_.Insert(sector);
    fat_sectors_.push_back(sector);
    return S_OK;
  };
  bool short_list = false;
  for (uint32_t sector : header_difat_) {
    HRESULT hr = take(sector);
    if (Failed(hr)) return hr;
    if (hr == S_FALSE) {
      short_list = true;
      break;
    }
  }
  const uint32_t per_sector = sector_size_ / 4;
  std::vector<uint8_t> buffer(sector_size_);
  uint32_t next = first_difat_;
  while (!short_list && fat_sectors_.size() < fat_sector_count_ && next != kEndOfChain &&
         next != kFreeSect) {
    if (next >= sector_count_) return Corrupt("the DIFAT chain leaves the file");
    if (owned_.Contains(next)) {
      return Corrupt("the DIFAT chain loops at sector " + std::to_string(next));
    }
    owned_.Insert(next);
    size_t got = 0;
    HRESULT hr = ReadRaw((uint64_t{next} + 1) * sector_size_, buffer.data(), sector_size_, &got);
    if (Failed(hr)) return hr;
    if (got < sector_size_) std::fill(buffer.begin() + got, buffer.end(), 0xFF);
    for (uint32_t i = 0; i + 1 < per_sector; ++i) {
      hr = take(Get32(buffer.data() + 4 * i));
      if (Failed(hr)) return hr;
      if (hr == S_FALSE) {
        short_list = true;
        break;
      }
    }
    next = Get32(buffer.data() + 4 * (per_sector - 1));
  }
  if (fat_sectors_.empty()) return Corrupt("no FAT sector is listed");
  return S_OK;
}

HRESULT Reader::ReadRoot() {
  const DirEntry* root = nullptr;
  HRESULT hr = Entry(0, &root);
  if (Failed(hr)) return hr;
  if (root->type != kTypeRoot && root->type != kTypeStorage) {
    return Corrupt("the first directory entry is not the root");
  }
  if (root->size > file_size_) return Corrupt("the mini stream is larger than the file");
  root_ = *root;
  visited_[0] = true;
  return S_OK;
}

}  // namespace cfb
