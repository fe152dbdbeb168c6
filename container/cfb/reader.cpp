// Opening a compound file: the header and the order of the checks.
#include "container/cfb/reader.h"

#include <cstring>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"

namespace cfb {

using namespace format;

namespace {

const std::vector<uint32_t> kNoChildren;

}  // namespace

HRESULT Reader::Open(const std::filesystem::path& path, std::shared_ptr<Reader>* out) {
  auto reader = std::shared_ptr<Reader>(new Reader());
  reader->path_ = path;
  HRESULT hr = os::OpenForReading(path, &reader->file_);
  if (Failed(hr)) return hr;
  hr = reader->Load();
  if (Failed(hr)) return hr;
  *out = std::move(reader);
  return S_OK;
}

HRESULT Reader::Corrupt(const std::string& what) const { return Fault(STG_E_DOCFILECORRUPT, what); }

const std::vector<uint32_t>& Reader::children(uint32_t id) const {
  return id < children_.size() ? children_[id] : kNoChildren;
}

HRESULT Reader::Load() {
  HRESULT hr = os::FileSize(file_, &file_size_);
  if (Failed(hr)) return hr;
  if (Failed(hr = ReadHeader())) return hr;
  if (Failed(hr = ReadFat())) return hr;
  if (Failed(hr = ReadDirectory())) return hr;
  if (Failed(hr = BuildTree())) return hr;
  if (Failed(hr = MapStreams())) return hr;
  std::vector<uint8_t>().swap(owned_);  // only needed while checking
  // Every chain is mapped: the allocation tables are done with.
  std::vector<uint32_t>().swap(fat_);
  std::vector<uint32_t>().swap(mini_fat_);
  return S_OK;
}

HRESULT Reader::ReadHeader() {
  uint8_t h[kHeaderSize];
  if (file_size_ < kHeaderSize) {
    return Fault(STG_E_INVALIDHEADER, "it is shorter than the 512-byte header");
  }
  size_t got = 0;
  HRESULT hr = os::ReadAt(file_, 0, h, kHeaderSize, &got);
  if (Failed(hr)) return hr;
  if (got != kHeaderSize || std::memcmp(h, kMagic, sizeof kMagic) != 0) {
    return Fault(STG_E_INVALIDHEADER, "the compound-file signature is missing");
  }
  if (Get16(h + 0x1C) != 0xFFFE) return Corrupt("the byte-order mark is not FE FF");
  major_ = Get16(h + 0x1A);
  if (major_ != 3 && major_ != 4) return Corrupt("unknown major version " + std::to_string(major_));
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
  if (fat_sector_count_ == 0 || fat_sector_count_ > sector_count_) {
    return Corrupt("the header gives " + std::to_string(fat_sector_count_) +
                   " FAT sectors for a file of " + std::to_string(sector_count_) + " sectors");
  }
  for (uint32_t i = 0; i < kHeaderDifatEntries; ++i)
    header_difat_.push_back(Get32(h + 0x4C + 4 * i));
  owned_.assign(sector_count_, 0);
  return S_OK;
}

}  // namespace cfb
