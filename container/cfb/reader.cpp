#include "container/cfb/reader.h"

#include <algorithm>
#include <cstring>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"
#include "container/cfb/names.h"

namespace cfb {

using namespace format;

namespace {

std::string Hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}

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

HRESULT Reader::ReadFat() {
  // FAT sector numbers: the header's 109, then the DIFAT sector chain. A
  // chain ending in FREESECT instead of ENDOFCHAIN is accepted.
  std::vector<uint32_t> fat_sectors;
  auto take = [&](uint32_t sector) -> HRESULT {
    if (fat_sectors.size() >= fat_sector_count_) return S_OK;
    if (sector == kFreeSect) return S_FALSE;  // fewer than counted: use what is there
    if (sector >= sector_count_) return Corrupt("a FAT sector lies outside the file");
    if (owned_[sector]) return Corrupt("FAT sector " + std::to_string(sector) + " is listed twice");
    owned_[sector] = 1;
    fat_sectors.push_back(sector);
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
  while (!short_list && fat_sectors.size() < fat_sector_count_ && next != kEndOfChain &&
         next != kFreeSect) {
    if (next >= sector_count_) return Corrupt("the DIFAT chain leaves the file");
    if (owned_[next]) return Corrupt("the DIFAT chain loops at sector " + std::to_string(next));
    owned_[next] = 1;
    size_t got = 0;
    HRESULT hr =
        os::ReadAt(file_, (uint64_t{next} + 1) * sector_size_, buffer.data(), sector_size_, &got);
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
  if (fat_sectors.empty()) return Corrupt("no FAT sector is listed");
  std::vector<uint8_t> bytes;
  HRESULT hr = ReadSectors(fat_sectors, &bytes);
  if (Failed(hr)) return hr;
  fat_.resize(bytes.size() / 4);
  for (size_t i = 0; i < fat_.size(); ++i) fat_[i] = Get32(bytes.data() + 4 * i);
  return S_OK;
}

HRESULT Reader::WalkChain(const std::vector<uint32_t>& table, uint32_t start, uint32_t limit,
                          std::vector<uint8_t>& owned, std::vector<uint32_t>* out,
                          std::string* fault) {
  // Every sector belongs to one chain at most: a sector met again is a loop
  // or two chains overlapping, and the walk is bounded by the sector count.
  for (uint32_t sector = start; sector != kEndOfChain;) {
    if (sector == kFreeSect) {
      *fault = "a chain runs into a free sector";
      return S_FALSE;
    }
    if (sector >= limit || sector >= table.size()) {
      *fault = "a chain leaves the file (sector " + Hex(sector) + ")";
      return S_FALSE;
    }
    if (owned[sector]) {
      *fault = "chains loop or overlap at sector " + std::to_string(sector);
      return S_FALSE;
    }
    owned[sector] = 1;
    out->push_back(sector);
    sector = table[sector];
  }
  return S_OK;
}

HRESULT Reader::ReadSectors(const std::vector<uint32_t>& chain, std::vector<uint8_t>* out) {
  out->assign(chain.size() * size_t{sector_size_}, 0);
  size_t i = 0;
  while (i < chain.size()) {
    size_t run = 1;
    while (i + run < chain.size() && chain[i + run] == chain[i] + run) ++run;
    const size_t count = run * sector_size_;
    size_t got = 0;
    HRESULT hr = os::ReadAt(file_, (uint64_t{chain[i]} + 1) * sector_size_,
                            out->data() + i * sector_size_, count, &got);
    if (Failed(hr)) return hr;
    i += run;
  }
  return S_OK;
}

HRESULT Reader::ReadDirectory() {
  std::vector<uint32_t> chain;
  std::string fault;
  if (WalkChain(fat_, first_dir_, sector_count_, owned_, &chain, &fault) != S_OK) {
    return Corrupt("directory: " + fault);
  }
  if (chain.empty()) return Corrupt("the directory is empty");
  std::vector<uint8_t> bytes;
  HRESULT hr = ReadSectors(chain, &bytes);
  if (Failed(hr)) return hr;
  const size_t count = bytes.size() / kDirEntrySize;
  entries_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = bytes.data() + i * kDirEntrySize;
    DirEntry& entry = entries_[i];
    // A name length that does not fit is tolerated: the name ends at its
    // first zero unit within the 32 stored.
    size_t units = std::min<size_t>(Get16(e + 0x40) / 2, 32);
    for (size_t k = 0; k < units; ++k) {
      const char16_t c = Get16(e + 2 * k);
      if (c == 0) break;
      entry.name += c;
    }
    entry.type = e[0x42];
    entry.left = Get32(e + 0x44);
    entry.right = Get32(e + 0x48);
    entry.child = Get32(e + 0x4C);
    std::memcpy(entry.clsid.bytes, e + 0x50, 16);
    entry.state_bits = Get32(e + 0x60);
    entry.created = Get64(e + 0x64);
    entry.modified = Get64(e + 0x6C);
    entry.start = Get32(e + 0x74);
    entry.size = major_ == 3 ? Get32(e + 0x78) : Get64(e + 0x78);
  }
  if (entries_[0].type != kTypeRoot && entries_[0].type != kTypeStorage) {
    return Corrupt("the first directory entry is not the root");
  }
  return S_OK;
}

HRESULT Reader::BuildTree() {
  // Each storage's children are found by walking its whole tree (iteratively,
  // with a visited set): only the order is trusted, not colours or balance,
  // and a mis-sorted tree still yields every element.
  const uint32_t count = static_cast<uint32_t>(entries_.size());
  std::vector<uint8_t> visited(count, 0);
  children_.assign(count, {});
  visited[0] = 1;
  std::vector<uint32_t> storages = {0};
  std::vector<uint32_t> pending;
  while (!storages.empty()) {
    const uint32_t parent = storages.back();
    storages.pop_back();
    std::vector<uint32_t>& kids = children_[parent];
    pending.clear();
    if (entries_[parent].child != kNoStream) pending.push_back(entries_[parent].child);
    while (!pending.empty()) {
      const uint32_t id = pending.back();
      pending.pop_back();
      if (id >= count) {
        return Corrupt("a directory entry points outside the directory (" + Hex(id) + ")");
      }
      if (visited[id]) return Corrupt("directory entries loop at entry " + std::to_string(id));
      visited[id] = 1;
      const DirEntry& entry = entries_[id];
      if (entry.type != kTypeStorage && entry.type != kTypeStream && entry.type != kTypeRoot) {
        return Corrupt("directory entry " + std::to_string(id) + " has type " +
                       std::to_string(entry.type));
      }
      kids.push_back(id);
      if (entry.left != kNoStream) pending.push_back(entry.left);
      if (entry.right != kNoStream) pending.push_back(entry.right);
      if (entry.type != kTypeStream) storages.push_back(id);
    }
    std::stable_sort(kids.begin(), kids.end(), [&](uint32_t a, uint32_t b) {
      return CompareNames(entries_[a].name, entries_[b].name) < 0;
    });
  }
  return S_OK;
}

HRESULT Reader::MapStreams() {
  chains_.assign(entries_.size(), {});
  // The mini stream: the root's own chain of regular sectors.
  const DirEntry& root = entries_[0];
  std::string fault;
  bool mini_ok = true;
  if (root.size > 0) {
    if (root.size > file_size_) return Corrupt("the mini stream is larger than the file");
    if (WalkChain(fat_, root.start, sector_count_, owned_, &mini_stream_chain_, &fault) != S_OK) {
      return Corrupt("mini stream: " + fault);
    }
    mini_stream_size_ =
        std::min<uint64_t>(root.size, uint64_t{mini_stream_chain_.size()} * sector_size_);
  }
  const uint32_t mini_sectors = static_cast<uint32_t>(mini_stream_size_ / kMiniSectorSize);
  std::string mini_fault;
  if (mini_fat_count_ > 0 || first_mini_fat_ != kEndOfChain) {
    std::vector<uint32_t> chain;
    if (first_mini_fat_ == kEndOfChain || first_mini_fat_ == kFreeSect) {
      mini_ok = false;
      mini_fault = "the mini FAT is missing";
    } else if (WalkChain(fat_, first_mini_fat_, sector_count_, owned_, &chain, &fault) != S_OK) {
      mini_ok = false;
      mini_fault = "mini FAT: " + fault;
    } else {
      std::vector<uint8_t> bytes;
      HRESULT hr = ReadSectors(chain, &bytes);
      if (Failed(hr)) return hr;
      mini_fat_.resize(bytes.size() / 4);
      for (size_t i = 0; i < mini_fat_.size(); ++i) mini_fat_[i] = Get32(bytes.data() + 4 * i);
    }
  }
  std::vector<uint8_t> mini_owned(mini_sectors, 0);
  // Only streams in the tree are mapped: entries left over by a writer may
  // still name sectors that live chains use now.
  std::vector<uint32_t> streams;
  for (const std::vector<uint32_t>& kids : children_) {
    for (uint32_t id : kids) {
      if (entries_[id].type == kTypeStream) streams.push_back(id);
    }
  }
  std::sort(streams.begin(), streams.end());
  for (uint32_t id : streams) {
    const DirEntry& entry = entries_[id];
    Chain& chain = chains_[id];
    chain.first = static_cast<uint32_t>(chain_pool_.size());
    if (entry.size > file_size_) {
      return Corrupt("stream \"" + NameToUtf8(entry.name) + "\" is larger than the file");
    }
    if (entry.size == 0) continue;
    chain.mini = entry.size < kMiniStreamCutoff;
    std::vector<uint32_t> sectors;
    fault.clear();
    if (chain.mini) {
      if (!mini_ok) {
        chain.fault = mini_fault;
      } else {
        (void)WalkChain(mini_fat_, entry.start, mini_sectors, mini_owned, &sectors, &fault);
      }
    } else {
      (void)WalkChain(fat_, entry.start, sector_count_, owned_, &sectors, &fault);
    }
    const uint64_t unit = chain.mini ? kMiniSectorSize : sector_size_;
    if (chain.fault.empty() && !fault.empty()) chain.fault = fault;
    if (chain.fault.empty() && uint64_t{sectors.size()} * unit < entry.size) {
      chain.fault = "its chain is shorter than its size";
    }
    chain_pool_.insert(chain_pool_.end(), sectors.begin(), sectors.end());
    chain.length = static_cast<uint32_t>(sectors.size());
  }
  return S_OK;
}

HRESULT Reader::ReadStream(uint32_t id, uint64_t offset, void* buffer, size_t count) const {
  if (count == 0) return S_OK;
  const Chain& chain = chains_[id];
  const std::string name = NameToUtf8(entries_[id].name);
  if (!chain.fault.empty()) {
    return Corrupt("stream \"" + name + "\" cannot be read: " + chain.fault);
  }
  const uint64_t unit = chain.mini ? kMiniSectorSize : sector_size_;
  auto file_offset = [&](uint64_t position) -> uint64_t {
    const uint32_t sector = chain_pool_[chain.first + position / unit];
    const uint64_t within = position % unit;
    if (!chain.mini) return (uint64_t{sector} + 1) * sector_size_ + within;
    const uint64_t in_mini = uint64_t{sector} * kMiniSectorSize + within;
    return (uint64_t{mini_stream_chain_[in_mini >> sector_shift_]} + 1) * sector_size_ +
           (in_mini & (sector_size_ - 1));
  };
  auto* out = static_cast<uint8_t*>(buffer);
  uint64_t position = offset;
  const uint64_t end = offset + count;
  uint64_t run_start = 0, run_length = 0;
  size_t run_out = 0;
  auto flush = [&]() -> HRESULT {
    if (run_length == 0) return S_OK;
    size_t got = 0;
    HRESULT hr = os::ReadAt(file_, run_start, out + run_out, run_length, &got);
    if (Failed(hr)) return hr;
    if (got != run_length) return Corrupt("stream \"" + name + "\" runs past the end of the file");
    return S_OK;
  };
  while (position < end) {
    // Contiguous pieces (whole sectors, or the mini sectors of one regular
    // sector) merge into one read.
    const uint64_t piece_unit = chain.mini ? kMiniSectorSize : sector_size_;
    const uint64_t length = std::min(piece_unit - position % piece_unit, end - position);
    const uint64_t at = file_offset(position);
    if (run_length > 0 && run_start + run_length == at) {
      run_length += length;
    } else {
      HRESULT hr = flush();
      if (Failed(hr)) return hr;
      run_start = at;
      run_length = length;
      run_out = static_cast<size_t>(position - offset);
    }
    position += length;
  }
  return flush();
}

}  // namespace cfb
