#include "container/cfb/writer.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "container/cfb/dir_entry.h"
#include "container/cfb/fault.h"
#include "container/cfb/format.h"
#include "container/cfb/header.h"
#include "container/cfb/red_black.h"

namespace cfb {

using namespace format;

namespace {

// One element of the new directory: 24 bytes, a million of them in a large
// file (its colour is kept in a bit vector beside them).
struct Entry {
  Node* node = nullptr;
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  uint32_t start = kEndOfChain;
};

// A stream's size as written; 0 for a storage and the root (the root's
// mini stream is sized by the layout).
uint64_t StreamSize(const Entry& entry) {
  return entry.node->type == STGTY_STREAM ? entry.node->size : 0;
}
bool InMiniStream(uint64_t size) { return size > 0 && size < kMiniStreamCutoff; }

// The FAT being built: hands out sectors in file order, never the one that
// covers the platform's lock range, and links each run it hands out as one
// chain. It alone writes the table, so every sector belongs to one chain
// (or is marked as a FAT or DIFAT sector) and to nothing else.
class FatAllocator {
 public:
  FatAllocator(uint32_t sector_size, uint64_t fat_sectors)
      : lock_sector_(LockSector(sector_size)), table_(fat_sectors * (sector_size / 4), kFreeSect) {}

  static uint32_t LockSector(uint32_t sector_size) {
    return static_cast<uint32_t>(kLockRangeStart / sector_size) - 1;
  }
  uint32_t lock_sector() const { return lock_sector_; }

  // The next count sectors as one chain: its first sector, or ENDOFCHAIN.
  uint32_t Chain(uint64_t count) {
    const std::vector<uint32_t> run = Take(count);
    for (size_t i = 0; i < run.size(); ++i) {
      table_[run[i]] = i + 1 < run.size() ? run[i + 1] : kEndOfChain;
    }
    return run.empty() ? kEndOfChain : run.front();
  }
  // The next count sectors, each marked in the table (FATSECT, DIFSECT).
  std::vector<uint32_t> Mark(uint64_t count, uint32_t mark) {
    std::vector<uint32_t> run = Take(count);
    for (uint32_t sector : run) table_[sector] = mark;
    return run;
  }
  // The finished table, handed over once.
  std::vector<uint32_t> Release() { return std::move(table_); }

 private:
  std::vector<uint32_t> Take(uint64_t count) {
    std::vector<uint32_t> run;
    run.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      if (next_ == lock_sector_) ++next_;
      run.push_back(next_++);
    }
    return run;
  }

  uint32_t lock_sector_;
  uint32_t next_ = 0;
  std::vector<uint32_t> table_;
};

// The mini FAT being built: mini sectors in order, one chain per stream.
class MiniFatAllocator {
 public:
  explicit MiniFatAllocator(uint64_t mini_sectors) { table_.reserve(mini_sectors); }

  // The next count mini sectors as one chain: its first mini sector.
  uint32_t Chain(uint64_t count) {
    const uint32_t first = static_cast<uint32_t>(table_.size());
    for (uint64_t k = 0; k < count; ++k) {
      table_.push_back(k + 1 < count ? first + static_cast<uint32_t>(k) + 1 : kEndOfChain);
    }
    return first;
  }
  std::vector<uint32_t> Release() { return std::move(table_); }

 private:
  std::vector<uint32_t> table_;
};

// Appends whole sectors in file order through a buffer; the skipped lock
// sector is written as zeros.
class SectorSink {
 public:
  static constexpr size_t kFlushSize = 1u << 20;

  SectorSink(const ByteSink& file, uint32_t sector_size, uint32_t lock_sector)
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
    HRESULT hr = file_(written_, buffer_.data(), buffer_.size());
    written_ += buffer_.size();
    buffer_.clear();
    return hr;
  }

 private:
  const ByteSink& file_;
  uint32_t sector_size_;
  uint32_t lock_sector_;
  uint32_t next_sector_ = 0;
  uint64_t written_ = 0;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> chunk_;
};

// Storages whose children are still in their source file are listed here.
// A deque: a directory of a million entries grows without being copied.
HRESULT LayOutDirectory(Node& root, std::deque<Entry>* out, std::vector<bool>* red) {
  std::deque<Entry>& entries = *out;
  entries.assign(1, Entry{});
  red->assign(1, false);
  entries[0].node = &root;
  std::vector<uint32_t> storages = {0};
  while (!storages.empty()) {
    const uint32_t parent = storages.back();
    storages.pop_back();
    Node& node = *entries[parent].node;
    HRESULT hr = LoadChildren(node);
    if (Failed(hr)) return hr;
    const uint32_t base = static_cast<uint32_t>(entries.size());
    const uint32_t n = static_cast<uint32_t>(node.children.size());
    if (n > 0) entries[parent].child = base + TreeTop(n);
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
      const TreeLinks links = LinksOf(n, i);
      entry.left = links.left == kNoStream ? kNoStream : base + links.left;
      entry.right = links.right == kNoStream ? kNoStream : base + links.right;
      red->push_back(links.red);
      entries.push_back(entry);
      if (entry.node->type != STGTY_STREAM) storages.push_back(base + i);
    }
  }
  return S_OK;
}

// The directory entry of a laid-out element.
DirEntry EntryOf(const Entry& entry, bool is_root, bool red, uint64_t root_size) {
  const Node& node = *entry.node;
  DirEntry out;
  // The root is always written as "Root Entry", whatever a damaged file had.
  out.name = is_root ? std::u16string(u"Root Entry") : node.name.str();
  out.type = is_root ? kTypeRoot : node.type == STGTY_STREAM ? kTypeStream : kTypeStorage;
  out.color = red ? kRed : kBlack;
  out.left = entry.left;
  out.right = entry.right;
  out.child = entry.child;
  if (node.type != STGTY_STREAM) {
    out.clsid = node.stamps().clsid;
    out.created = is_root ? 0 : node.stamps().created;  // a root has no creation time
    out.modified = node.stamps().modified;
  }
  out.state_bits = node.stamps().state_bits;
  out.start = entry.start;
  out.size = is_root ? root_size : StreamSize(entry);
  return out;
}

// How many sectors each region of the new file takes.
struct Sizes {
  uint32_t sector_size = 0;
  uint32_t per_sector = 0;  // table entries in one sector
  uint64_t big_sectors = 0, mini_sectors = 0;
  uint64_t mini_stream_bytes = 0, mini_stream_sectors = 0;
  uint64_t dir_sectors = 0, mini_fat_sectors = 0;
  uint64_t fat_sectors = 0, difat_sectors = 0;

  uint64_t data_sectors() const {
    return big_sectors + mini_stream_sectors + dir_sectors + mini_fat_sectors;
  }
};

// Every stream's size and kind (mini or regular), and the regions' sizes
// but the FAT's own.
HRESULT SizeRegions(std::deque<Entry>& entries, uint32_t sector_size, Sizes* out) {
  Sizes& sizes = *out;
  sizes.sector_size = sector_size;
  sizes.per_sector = sector_size / 4;
  for (size_t i = 1; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    if (entry.node->type != STGTY_STREAM) {
      entry.start = 0;
      continue;
    }
    const uint64_t size = entry.node->size;
    if (size == 0) continue;
    // A stream of the source file that cannot be read whole (an impossible
    // size or chain) is never written back cut or padded: the file is not
    // written at all, and the failure names the stream.
    if (!entry.node->loaded) {
      HRESULT hr = entry.node->source.reader->CheckStream(entry.node->source.entry);
      if (Failed(hr)) return hr;
    }
    if (InMiniStream(size)) {
      sizes.mini_sectors += (size + kMiniSectorSize - 1) / kMiniSectorSize;
    } else {
      sizes.big_sectors += (size + sector_size - 1) / sector_size;
    }
  }
  sizes.mini_stream_bytes = sizes.mini_sectors * kMiniSectorSize;
  sizes.mini_stream_sectors = (sizes.mini_stream_bytes + sector_size - 1) / sector_size;
  sizes.dir_sectors = (entries.size() * kDirEntrySize + sector_size - 1) / sector_size;
  sizes.mini_fat_sectors = (sizes.mini_sectors * 4 + sector_size - 1) / sector_size;
  return S_OK;
}

// The FAT covers every sector, its own and the DIFAT's among them: grow it
// until it covers itself.
HRESULT SizeFat(Sizes& sizes) {
  const uint32_t per_sector = sizes.per_sector;
  const uint32_t lock_sector = FatAllocator::LockSector(sizes.sector_size);
  uint64_t fat_sectors = 1, difat_sectors = 0;
  for (;;) {
    difat_sectors = fat_sectors > kHeaderDifatEntries
                        ? (fat_sectors - kHeaderDifatEntries + per_sector - 2) / (per_sector - 1)
                        : 0;
    uint64_t total = sizes.data_sectors() + fat_sectors + difat_sectors;
    if (total > lock_sector) ++total;
    const uint64_t needed = (total + per_sector - 1) / per_sector;
    if (needed <= fat_sectors) break;
    fat_sectors = needed;
  }
  sizes.fat_sectors = fat_sectors;
  sizes.difat_sectors = difat_sectors;
  if ((sizes.data_sectors() + fat_sectors + difat_sectors + 1) * sizes.sector_size >
      (uint64_t{1} << 40)) {
    return Fault(STG_E_MEDIUMFULL, "the compound file would be too large");
  }
  return S_OK;
}

// Where every region and stream lies: regular streams, the mini stream, the
// directory, the mini FAT, the FAT and the DIFAT, each one run, in file order.
struct Layout {
  std::vector<uint32_t> fat, mini_fat;
  uint32_t lock_sector = 0;
  uint32_t dir_start = kEndOfChain, mini_fat_start = kEndOfChain;
  std::vector<uint32_t> fat_run, difat_run;
};

Layout Allocate(std::deque<Entry>& entries, const Sizes& sizes) {
  FatAllocator fat(sizes.sector_size, sizes.fat_sectors);
  MiniFatAllocator mini_fat(sizes.mini_sectors);
  for (size_t i = 1; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    const uint64_t size = StreamSize(entry);
    if (size == 0 || InMiniStream(size)) continue;
    entry.start = fat.Chain((size + sizes.sector_size - 1) / sizes.sector_size);
  }
  const uint32_t mini_stream_start = fat.Chain(sizes.mini_stream_sectors);
  for (size_t i = 1; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    const uint64_t size = StreamSize(entry);
    if (!InMiniStream(size)) continue;
    entry.start = mini_fat.Chain((size + kMiniSectorSize - 1) / kMiniSectorSize);
  }
  entries[0].start = sizes.mini_sectors > 0 ? mini_stream_start : kEndOfChain;
  Layout allocation;
  allocation.dir_start = fat.Chain(sizes.dir_sectors);
  allocation.mini_fat_start = fat.Chain(sizes.mini_fat_sectors);
  allocation.fat_run = fat.Mark(sizes.fat_sectors, kFatSect);
  allocation.difat_run = fat.Mark(sizes.difat_sectors, kDifSect);
  allocation.lock_sector = fat.lock_sector();
  allocation.fat = fat.Release();
  allocation.mini_fat = mini_fat.Release();
  return allocation;
}

Header HeaderOf(uint16_t major_version, const Sizes& sizes, const Layout& allocation) {
  Header header;
  header.major_version = major_version;
  header.sector_shift = major_version == 4 ? 12 : 9;
  header.dir_sector_count = major_version == 4 ? static_cast<uint32_t>(sizes.dir_sectors) : 0;
  header.fat_sector_count = static_cast<uint32_t>(sizes.fat_sectors);
  header.first_dir = allocation.dir_start;
  header.first_mini_fat = allocation.mini_fat_start;
  header.mini_fat_count = static_cast<uint32_t>(sizes.mini_fat_sectors);
  header.first_difat = allocation.difat_run.empty() ? kEndOfChain : allocation.difat_run.front();
  header.difat_count = static_cast<uint32_t>(sizes.difat_sectors);
  for (size_t i = 0; i < kHeaderDifatEntries && i < allocation.fat_run.size(); ++i) {
    header.difat[i] = allocation.fat_run[i];
  }
  return header;
}

// The DIFAT sectors: the FAT sector numbers past the header's 109, and in
// the last entry of each sector the next DIFAT sector.
std::vector<uint32_t> DifatTable(const Sizes& sizes, const Layout& allocation) {
  const uint32_t per_sector = sizes.per_sector;
  std::vector<uint32_t> difat(sizes.difat_sectors * per_sector, kFreeSect);
  for (size_t i = kHeaderDifatEntries; i < allocation.fat_run.size(); ++i) {
    const size_t k = i - kHeaderDifatEntries;
    difat[(k / (per_sector - 1)) * per_sector + k % (per_sector - 1)] = allocation.fat_run[i];
  }
  for (size_t s = 0; s < sizes.difat_sectors; ++s) {
    difat[s * per_sector + per_sector - 1] =
        s + 1 < sizes.difat_sectors ? allocation.difat_run[s + 1] : kEndOfChain;
  }
  return difat;
}

// Writes the regions in the order Allocate laid them out.
HRESULT WriteOut(const std::deque<Entry>& entries, const std::vector<bool>& red,
                 uint16_t major_version, const Sizes& sizes, const Layout& allocation,
                 const ByteSink& out) {
  uint8_t header[kHeaderSize];
  HeaderOf(major_version, sizes, allocation).Write(header);
  SectorSink sink(out, sizes.sector_size, allocation.lock_sector);
  HRESULT hr = sink.Header(header);
  for (size_t i = 1; i < entries.size() && Succeeded(hr); ++i) {
    const uint64_t size = StreamSize(entries[i]);
    if (size > 0 && !InMiniStream(size)) hr = sink.AppendStream(*entries[i].node);
  }
  // The mini stream and the directory go out a chunk at a time, of at most
  // a megabyte: a file of a million small elements is not laid out twice in
  // memory.
  constexpr size_t kChunk = SectorSink::kFlushSize;
  std::vector<uint8_t> chunk;
  if (Succeeded(hr) && sizes.mini_sectors > 0) {
    const size_t span = static_cast<size_t>(std::min<uint64_t>(kChunk, sizes.mini_stream_bytes));
    chunk.assign(span, 0);
    uint64_t flushed = 0;  // mini stream bytes appended so far
    for (size_t i = 1; i < entries.size() && Succeeded(hr); ++i) {
      const Entry& entry = entries[i];
      const uint64_t size = StreamSize(entry);
      if (!InMiniStream(size)) continue;
      // Streams lie in entry order, each from a mini sector boundary.
      const uint64_t at = uint64_t{entry.start} * kMiniSectorSize;
      if (at + size > flushed + span) {
        // Whole sectors out; the part of a sector before this stream stays.
        const uint64_t boundary = at - at % sizes.sector_size;
        const size_t done = static_cast<size_t>(boundary - flushed);
        hr = sink.Append(chunk.data(), done);
        std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(done), chunk.end(), chunk.begin());
        std::fill(chunk.end() - static_cast<std::ptrdiff_t>(done), chunk.end(), 0);
        flushed = boundary;
      }
      if (Succeeded(hr)) {
        hr = ReadNode(*entry.node, 0, chunk.data() + (at - flushed), static_cast<size_t>(size));
      }
    }
    if (Succeeded(hr)) {
      hr = sink.Append(chunk.data(), static_cast<size_t>(sizes.mini_stream_bytes - flushed));
    }
  }
  if (Succeeded(hr)) {
    const uint64_t count = sizes.dir_sectors * sizes.sector_size / kDirEntrySize;
    const size_t per_chunk = static_cast<size_t>(std::min<uint64_t>(kChunk / kDirEntrySize, count));
    chunk.resize(per_chunk * kDirEntrySize);
    for (uint64_t first = 0; first < count && Succeeded(hr); first += per_chunk) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(per_chunk, count - first));
      for (size_t k = 0; k < n; ++k) {
        const uint64_t i = first + k;
        const DirEntry entry = i < entries.size()
                                   ? EntryOf(entries[i], i == 0, red[i], sizes.mini_stream_bytes)
                                   : DirEntry();
        entry.Write(chunk.data() + k * kDirEntrySize);
      }
      hr = sink.Append(chunk.data(), n * kDirEntrySize);
    }
  }
  auto append_table = [&](const std::vector<uint32_t>& table) {
    std::vector<uint8_t> bytes(table.size() * 4);
    for (size_t i = 0; i < table.size(); ++i) Put32(bytes.data() + 4 * i, table[i]);
    return sink.Append(bytes.data(), bytes.size(), 0xFF);
  };
  if (Succeeded(hr) && !allocation.mini_fat.empty()) hr = append_table(allocation.mini_fat);
  if (Succeeded(hr)) hr = append_table(allocation.fat);
  if (Succeeded(hr) && !allocation.difat_run.empty()) {
    hr = append_table(DifatTable(sizes, allocation));
  }
  if (Succeeded(hr)) hr = sink.Flush();
  return hr;
}

}  // namespace

HRESULT WriteCompoundFile(Node& root, uint16_t major_version, os::File& out) {
  return WriteCompoundFile(root, major_version,
                           [&out](uint64_t offset, const uint8_t* bytes, size_t count) {
                             return os::WriteAt(out, offset, bytes, count);
                           });
}

HRESULT WriteCompoundFile(Node& root, uint16_t major_version, const ByteSink& out) {
  std::deque<Entry> entries;
  std::vector<bool> red;
  HRESULT hr = LayOutDirectory(root, &entries, &red);
  if (Failed(hr)) return hr;
  Sizes sizes;
  if (Failed(hr = SizeRegions(entries, major_version == 4 ? 4096 : 512, &sizes))) return hr;
  if (Failed(hr = SizeFat(sizes))) return hr;
  const Layout allocation = Allocate(entries, sizes);
  return WriteOut(entries, red, major_version, sizes, allocation, out);
}

}  // namespace cfb
