#include "container/cfb/writer.h"

#include <algorithm>
#include <cstring>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"
#include "container/cfb/red_black.h"

namespace cfb {

using namespace format;

namespace {

struct Entry {
  Node* node = nullptr;
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  bool red = false;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
  bool mini = false;
};

// Hands out sector numbers in file order, never the one that covers the
// platform's lock range.
class SectorAllocator {
 public:
  explicit SectorAllocator(uint32_t sector_size)
      : lock_sector_(static_cast<uint32_t>(kLockRangeStart / sector_size) - 1) {}
  uint32_t lock_sector() const { return lock_sector_; }
  uint32_t Next() {
    if (next_ == lock_sector_) ++next_;
    return next_++;
  }
  std::vector<uint32_t> Run(uint64_t count) {
    std::vector<uint32_t> run;
    run.reserve(count);
    for (uint64_t i = 0; i < count; ++i) run.push_back(Next());
    return run;
  }
  uint32_t count() const { return next_; }

 private:
  uint32_t lock_sector_;
  uint32_t next_ = 0;
};

// Appends whole sectors in file order through a buffer; the skipped lock
// sector is written as zeros.
class SectorSink {
 public:
  static constexpr size_t kFlushSize = 1u << 20;

  SectorSink(os::File& file, uint32_t sector_size, uint32_t lock_sector)
      : file_(file), sector_size_(sector_size), lock_sector_(lock_sector) {
    buffer_.reserve(kFlushSize + sector_size);
  }

  HRESULT Header(const uint8_t* header) {
    buffer_.assign(sector_size_, 0);
    std::memcpy(buffer_.data(), header, kHeaderSize);
    return S_OK;
  }
  // Appends bytes that fill ceil(count / sector) sectors; the rest of the
  // last sector is padded with fill. Copies as many whole sectors at once as
  // the lock sector and the flush threshold allow.
  HRESULT Append(const uint8_t* bytes, size_t count, uint8_t fill = 0) {
    while (count > 0) {
      if (next_sector_ == lock_sector_) {
        buffer_.resize(buffer_.size() + sector_size_, 0);
        ++next_sector_;
      }
      uint64_t sectors = (count + sector_size_ - 1) / sector_size_;
      if (lock_sector_ > next_sector_)
        sectors = std::min<uint64_t>(sectors, lock_sector_ - next_sector_);
      const size_t room = buffer_.size() < kFlushSize ? kFlushSize - buffer_.size() : 0;
      sectors = std::min<uint64_t>(sectors, std::max<size_t>(room / sector_size_, 1));
      const size_t span = static_cast<size_t>(sectors) * sector_size_;
      const size_t take = std::min(count, span);
      buffer_.insert(buffer_.end(), bytes, bytes + take);
      if (take < span) buffer_.resize(buffer_.size() + (span - take), fill);
      next_sector_ += static_cast<uint32_t>(sectors);
      bytes += take;
      count -= take;
      if (buffer_.size() >= kFlushSize) {
        HRESULT hr = Flush();
        if (Failed(hr)) return hr;
      }
    }
    return S_OK;
  }
  // Appends a stream's bytes in whole sectors: from memory when the stream
  // is loaded, else through one reused chunk, never more than that chunk of
  // a stream in memory at a time.
  HRESULT AppendStream(const Node& node) {
    if (node.loaded) {
      const size_t count = static_cast<size_t>(std::min<uint64_t>(node.size, node.data.size()));
      return Append(reinterpret_cast<const uint8_t*>(node.data.data()), count);
    }
    constexpr uint64_t kChunk = 4u << 20;
    for (uint64_t at = 0; at < node.size; at += kChunk) {
      const size_t count = static_cast<size_t>(std::min(kChunk, node.size - at));
      if (chunk_.size() < count) chunk_.resize(count);
      HRESULT hr = ReadNode(node, at, chunk_.data(), count);
      if (Failed(hr)) return hr;
      hr = Append(chunk_.data(), count);
      if (Failed(hr)) return hr;
    }
    return S_OK;
  }
  HRESULT Flush() {
    HRESULT hr = os::WriteAt(file_, written_, buffer_.data(), buffer_.size());
    written_ += buffer_.size();
    buffer_.clear();
    return hr;
  }

 private:
  os::File& file_;
  uint32_t sector_size_;
  uint32_t lock_sector_;
  uint32_t next_sector_ = 0;
  uint64_t written_ = 0;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> chunk_;
};

// Storages whose children are still in their source file are listed here.
HRESULT LayOutDirectory(Node& root, std::vector<Entry>* out) {
  std::vector<Entry>& entries = *out;
  entries.assign(1, Entry{});
  entries[0].node = &root;
  std::vector<uint32_t> storages = {0};
  std::vector<TreeLinks> links;
  while (!storages.empty()) {
    const uint32_t parent = storages.back();
    storages.pop_back();
    Node& node = *entries[parent].node;
    HRESULT hr = LoadChildren(node);
    if (Failed(hr)) return hr;
    const uint32_t base = static_cast<uint32_t>(entries.size());
    const uint32_t n = static_cast<uint32_t>(node.children.size());
    const uint32_t top = LayOutRedBlackTree(n, &links);
    if (n > 0) entries[parent].child = base + top;
    for (uint32_t i = 0; i < n; ++i) {
      Entry entry;
      entry.node = node.children[i].get();
      // A name read from a damaged file may fill all 32 units of the field;
      // cutting it would rename the element, so the file is not written.
      if (entry.node->name.size() > kMaxNameUnits) {
        return Fault(STG_E_INVALIDNAME,
                     "the name of element \"" + NameToUtf8(entry.node->name) + "\" has " +
                         std::to_string(entry.node->name.size()) +
                         " units and cannot be written back unchanged (at most " +
                         std::to_string(kMaxNameUnits) + ")");
      }
      entry.left = links[i].left == kNoStream ? kNoStream : base + links[i].left;
      entry.right = links[i].right == kNoStream ? kNoStream : base + links[i].right;
      entry.red = links[i].red;
      entries.push_back(entry);
      if (entry.node->type != STGTY_STREAM) storages.push_back(base + i);
    }
  }
  return S_OK;
}

void PutEntry(uint8_t* e, const Entry& entry, bool is_root) {
  const Node& node = *entry.node;
  // The root is always written as "Root Entry", whatever a damaged file had.
  const std::u16string_view name = is_root ? std::u16string_view(u"Root Entry") : node.name;
  const size_t units = name.size();  // at most kMaxNameUnits: checked at the layout
  for (size_t i = 0; i < units; ++i) Put16(e + 2 * i, name[i]);
  Put16(e + 0x40, static_cast<uint16_t>(units == 0 ? 0 : (units + 1) * 2));
  e[0x42] = is_root ? kTypeRoot : node.type == STGTY_STREAM ? kTypeStream : kTypeStorage;
  e[0x43] = entry.red ? kRed : kBlack;
  Put32(e + 0x44, entry.left);
  Put32(e + 0x48, entry.right);
  Put32(e + 0x4C, entry.child);
  if (node.type != STGTY_STREAM) {
    std::memcpy(e + 0x50, node.clsid.bytes, 16);
    Put64(e + 0x64, is_root ? 0 : node.created);  // a root has no creation time
    Put64(e + 0x6C, node.modified);
  }
  Put32(e + 0x60, node.state_bits);
  Put32(e + 0x74, entry.start);
  Put64(e + 0x78, entry.size);
}

void PutEmptyEntry(uint8_t* e) {
  std::memset(e, 0, kDirEntrySize);
  Put32(e + 0x44, kNoStream);
  Put32(e + 0x48, kNoStream);
  Put32(e + 0x4C, kNoStream);
}

}  // namespace

HRESULT WriteCompoundFile(Node& root, uint16_t major_version, os::File& out) {
  const uint32_t sector_shift = major_version == 4 ? 12 : 9;
  const uint32_t sector_size = 1u << sector_shift;
  const uint32_t per_sector = sector_size / 4;

  std::vector<Entry> entries;
  HRESULT hr = LayOutDirectory(root, &entries);
  if (Failed(hr)) return hr;

  // Sizes first: the counts of every region decide the FAT size.
  uint64_t big_sectors = 0, mini_sectors = 0;
  for (size_t i = 1; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    if (entry.node->type != STGTY_STREAM) {
      entry.start = 0;
      continue;
    }
    entry.size = entry.node->size;
    if (entry.size == 0) continue;
    // A stream of the source file that cannot be read whole (an impossible
    // size or chain) is never written back cut or padded: the file is not
    // written at all, and the failure names the stream.
    if (!entry.node->loaded) {
      hr = entry.node->source.reader->CheckStream(entry.node->source.entry);
      if (Failed(hr)) return hr;
    }
    entry.mini = entry.size < kMiniStreamCutoff;
    if (entry.mini) {
      mini_sectors += (entry.size + kMiniSectorSize - 1) / kMiniSectorSize;
    } else {
      big_sectors += (entry.size + sector_size - 1) / sector_size;
    }
  }
  const uint64_t mini_stream_bytes = mini_sectors * kMiniSectorSize;
  const uint64_t mini_stream_sectors = (mini_stream_bytes + sector_size - 1) / sector_size;
  const uint64_t dir_sectors = (entries.size() * kDirEntrySize + sector_size - 1) / sector_size;
  const uint64_t mini_fat_sectors = (mini_sectors * 4 + sector_size - 1) / sector_size;
  const uint64_t data_sectors = big_sectors + mini_stream_sectors + dir_sectors + mini_fat_sectors;

  SectorAllocator allocator(sector_size);
  uint64_t fat_sectors = 1, difat_sectors = 0;
  for (;;) {
    difat_sectors = fat_sectors > kHeaderDifatEntries
                        ? (fat_sectors - kHeaderDifatEntries + per_sector - 2) / (per_sector - 1)
                        : 0;
    uint64_t total = data_sectors + fat_sectors + difat_sectors;
    if (total > allocator.lock_sector()) ++total;
    const uint64_t needed = (total + per_sector - 1) / per_sector;
    if (needed <= fat_sectors) break;
    fat_sectors = needed;
  }
  if ((data_sectors + fat_sectors + difat_sectors + 1) * sector_size > (uint64_t{1} << 40)) {
    return Fault(STG_E_MEDIUMFULL, "the compound file would be too large");
  }

  // Allocation in file order; every region is one run.
  std::vector<uint32_t> fat(fat_sectors * per_sector, kFreeSect);
  auto chain = [&fat](const std::vector<uint32_t>& run) {
    for (size_t i = 0; i < run.size(); ++i) {
      fat[run[i]] = i + 1 < run.size() ? run[i + 1] : kEndOfChain;
    }
    return run.empty() ? kEndOfChain : run.front();
  };
  std::vector<uint32_t> mini_fat;
  mini_fat.reserve(mini_sectors);
  for (size_t i = 1; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    if (entry.size == 0 || entry.mini) continue;
    entry.start = chain(allocator.Run((entry.size + sector_size - 1) / sector_size));
  }
  const uint32_t mini_stream_start = chain(allocator.Run(mini_stream_sectors));
  for (size_t i = 1; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    if (entry.size == 0 || !entry.mini) continue;
    const uint32_t first = static_cast<uint32_t>(mini_fat.size());
    const uint64_t count = (entry.size + kMiniSectorSize - 1) / kMiniSectorSize;
    for (uint64_t k = 0; k < count; ++k) {
      mini_fat.push_back(k + 1 < count ? first + static_cast<uint32_t>(k) + 1 : kEndOfChain);
    }
    entry.start = first;
  }
  entries[0].start = mini_sectors > 0 ? mini_stream_start : kEndOfChain;
  entries[0].size = mini_stream_bytes;
  const uint32_t dir_start = chain(allocator.Run(dir_sectors));
  const uint32_t mini_fat_start = chain(allocator.Run(mini_fat_sectors));
  const std::vector<uint32_t> fat_run = allocator.Run(fat_sectors);
  const std::vector<uint32_t> difat_run = allocator.Run(difat_sectors);
  for (uint32_t sector : fat_run) fat[sector] = kFatSect;
  for (uint32_t sector : difat_run) fat[sector] = kDifSect;

  // Header.
  uint8_t header[kHeaderSize] = {};
  std::memcpy(header, kMagic, sizeof kMagic);
  Put16(header + 0x18, 0x3E);
  Put16(header + 0x1A, major_version);
  Put16(header + 0x1C, 0xFFFE);
  Put16(header + 0x1E, static_cast<uint16_t>(sector_shift));
  Put16(header + 0x20, kMiniSectorShift);
  Put32(header + 0x28, major_version == 4 ? static_cast<uint32_t>(dir_sectors) : 0);
  Put32(header + 0x2C, static_cast<uint32_t>(fat_sectors));
  Put32(header + 0x30, dir_start);
  Put32(header + 0x38, kMiniStreamCutoff);
  Put32(header + 0x3C, mini_fat_start);
  Put32(header + 0x40, static_cast<uint32_t>(mini_fat_sectors));
  Put32(header + 0x44, difat_run.empty() ? kEndOfChain : difat_run.front());
  Put32(header + 0x48, static_cast<uint32_t>(difat_sectors));
  for (uint32_t i = 0; i < kHeaderDifatEntries; ++i) {
    Put32(header + 0x4C + 4 * i, i < fat_run.size() ? fat_run[i] : kFreeSect);
  }

  SectorSink sink(out, sector_size, allocator.lock_sector());
  hr = sink.Header(header);
  for (size_t i = 1; i < entries.size() && Succeeded(hr); ++i) {
    if (entries[i].size > 0 && !entries[i].mini) hr = sink.AppendStream(*entries[i].node);
  }
  if (Succeeded(hr) && mini_sectors > 0) {
    std::vector<uint8_t> mini(mini_stream_bytes, 0);
    for (size_t i = 1; i < entries.size() && Succeeded(hr); ++i) {
      const Entry& entry = entries[i];
      if (entry.size == 0 || !entry.mini) continue;
      hr = ReadNode(*entry.node, 0, mini.data() + uint64_t{entry.start} * kMiniSectorSize,
                    static_cast<size_t>(entry.size));
    }
    if (Succeeded(hr)) hr = sink.Append(mini.data(), mini.size());
  }
  if (Succeeded(hr)) {
    std::vector<uint8_t> dir(dir_sectors * sector_size);
    for (size_t i = 0; i < dir_sectors * sector_size / kDirEntrySize; ++i) {
      uint8_t* e = dir.data() + i * kDirEntrySize;
      PutEmptyEntry(e);
      if (i < entries.size()) PutEntry(e, entries[i], i == 0);
    }
    hr = sink.Append(dir.data(), dir.size());
  }
  auto append_table = [&](const std::vector<uint32_t>& table) {
    std::vector<uint8_t> bytes(table.size() * 4);
    for (size_t i = 0; i < table.size(); ++i) Put32(bytes.data() + 4 * i, table[i]);
    return sink.Append(bytes.data(), bytes.size(), 0xFF);
  };
  if (Succeeded(hr) && !mini_fat.empty()) hr = append_table(mini_fat);
  if (Succeeded(hr)) hr = append_table(fat);
  if (Succeeded(hr) && !difat_run.empty()) {
    std::vector<uint32_t> difat(difat_sectors * per_sector, kFreeSect);
    for (size_t i = kHeaderDifatEntries; i < fat_run.size(); ++i) {
      const size_t k = i - kHeaderDifatEntries;
      difat[(k / (per_sector - 1)) * per_sector + k % (per_sector - 1)] = fat_run[i];
    }
    for (size_t s = 0; s < difat_sectors; ++s) {
      difat[s * per_sector + per_sector - 1] =
          s + 1 < difat_sectors ? difat_run[s + 1] : kEndOfChain;
    }
    hr = append_table(difat);
  }
  if (Succeeded(hr)) hr = sink.Flush();
  return hr;
}

}  // namespace cfb
