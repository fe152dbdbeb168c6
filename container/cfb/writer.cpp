#include "container/cfb/writer.h"

#include <algorithm>
#include <cstring>

#include "container/cfb/dir_entry.h"
#include "container/cfb/fault.h"
#include "container/cfb/format.h"
#include "container/cfb/header.h"
#include "container/cfb/red_black.h"

namespace cfb {

using namespace format;

namespace {

// A stream's size as written; 0 for a storage and the root (the root's
// mini stream is sized by the layout).
uint64_t StreamSize(const Node& node) { return node.type == STGTY_STREAM ? node.size : 0; }
bool InMiniStream(uint64_t size) { return size > 0 && size < kMiniStreamCutoff; }

// Sectors in file order, never the one that covers the platform's lock range.
class SectorOrder {
 public:
  explicit SectorOrder(uint32_t lock_sector) : lock_sector_(lock_sector) {}
  uint32_t Take() {
    if (next_ == lock_sector_) ++next_;
    return next_++;
  }
  // The first of the next count sectors (count > 0).
  uint32_t TakeRun(uint64_t count) {
    const uint32_t first = Take();
    for (uint64_t i = 1; i < count; ++i) Take();
    return first;
  }

 private:
  uint32_t lock_sector_;
  uint32_t next_ = 0;
};

// The FAT being built: hands out sectors in file order, never the one that
// covers the platform's lock range, and links each run it hands out as one
// chain. It alone writes the table, so every sector belongs to one chain
// (or is marked as a FAT or DIFAT sector) and to nothing else.
class FatAllocator {
 public:
  FatAllocator(uint32_t sector_size, uint64_t fat_sectors)
      : lock_sector_(LockSector(sector_size)),
        order_(lock_sector_),
        table_(fat_sectors * (sector_size / 4), kFreeSect) {}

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
    for (uint64_t i = 0; i < count; ++i) run.push_back(order_.Take());
    return run;
  }

  uint32_t lock_sector_;
  SectorOrder order_;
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

// The new directory, held in a few bytes per storage and none per entry:
// the children of each storage take the ids base .. base + n - 1 in
// comparison order (storages get their bases in the order they are taken
// from a stack), and each entry (its node, sibling links, colour, child) is
// worked out again as the passes over the directory walk it in id order.
class DirectoryPlan {
 public:
  struct Entry {
    Node* node;
    uint32_t left, right, child;
    bool red;
  };

  // Lists the storages not yet listed from their source file.
  HRESULT LayOut(Node& root) {
    spans_.clear();
    child_of_.assign(1, kNoStream);
    count_ = 1;
    // Storages met, not yet given their children's ids: node and its place
    // in child_of_.
    std::vector<std::pair<Node*, uint32_t>> pending = {{&root, 0}};
    while (!pending.empty()) {
      const auto [node, storage] = pending.back();
      pending.pop_back();
      HRESULT hr = LoadChildren(*node);
      if (Failed(hr)) return hr;
      const uint32_t base = count_;
      const uint32_t n = static_cast<uint32_t>(node->children.size());
      if (uint64_t{count_} + n >= kNoStream) {
        return Fault(STG_E_MEDIUMFULL, "the directory would have too many entries");
      }
      count_ += n;
      spans_.push_back({node, base});
      if (n > 0) child_of_[storage] = base + TreeTop(n);
      for (uint32_t i = 0; i < n; ++i) {
        Node& child = *node->children[i];
        // A name read from a damaged file may fill all 32 units of the
        // field; cutting it would rename the element, so the file is not
        // written.
        if (child.name.size() > kMaxNameUnits) {
          return Fault(STG_E_INVALIDNAME,
                       "the name of element \"" + NameToUtf8(child.name) + "\" has " +
                           std::to_string(child.name.size()) +
                           " units and cannot be written back unchanged (at most " +
                           std::to_string(kMaxNameUnits) + ")");
        }
        if (child.type != STGTY_STREAM) {
          pending.push_back({&child, static_cast<uint32_t>(child_of_.size())});
          child_of_.push_back(kNoStream);
        }
      }
    }
    return S_OK;
  }

  uint64_t size() const { return count_; }

  // Calls visit(id, entry) for every entry, the root (id 0) first, in id
  // order; stops at the first failure and returns it.
  template <typename Visit>
  HRESULT ForEach(Visit&& visit) const {
    // Storages are met in id order, as they were when laid out.
    size_t storage = 0;
    HRESULT hr =
        visit(0u, Entry{spans_.front().storage, kNoStream, kNoStream, child_of_[storage++], false});
    for (const Span& span : spans_) {
      const ChildList& children = span.storage->children;
      const uint32_t n = static_cast<uint32_t>(children.size());
      for (uint32_t i = 0; i < n && Succeeded(hr); ++i) {
        Node* node = children[i].get();
        const TreeLinks links = LinksOf(n, i);
        Entry entry{node, links.left == kNoStream ? kNoStream : span.base + links.left,
                    links.right == kNoStream ? kNoStream : span.base + links.right, kNoStream,
                    links.red};
        if (node->type != STGTY_STREAM) entry.child = child_of_[storage++];
        hr = visit(span.base + i, entry);
      }
      if (Failed(hr)) break;
    }
    return hr;
  }

 private:
  struct Span {
    Node* storage;
    uint32_t base;  // the id of its first child
  };
  std::vector<Span> spans_;         // by base: bases are given in this order
  std::vector<uint32_t> child_of_;  // per storage, in the order met (the root first)
  uint32_t count_ = 1;
};

// The directory entry of a laid-out element.
DirEntry EntryOf(const DirectoryPlan::Entry& entry, bool is_root, uint32_t start, uint64_t size) {
  const Node& node = *entry.node;
  DirEntry out;
  // The root is always written as "Root Entry", whatever a damaged file had.
  out.name = is_root ? std::u16string(u"Root Entry") : node.name.str();
  out.type = is_root ? kTypeRoot : node.type == STGTY_STREAM ? kTypeStream : kTypeStorage;
  out.color = entry.red ? kRed : kBlack;
  out.left = entry.left;
  out.right = entry.right;
  out.child = entry.child;
  if (node.type != STGTY_STREAM) {
    out.clsid = node.stamps().clsid;
    out.created = is_root ? 0 : node.stamps().created;  // a root has no creation time
    out.modified = node.stamps().modified;
  }
  out.state_bits = node.stamps().state_bits;
  out.start = start;
  out.size = size;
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
HRESULT SizeRegions(const DirectoryPlan& plan, uint32_t sector_size, Sizes* out) {
  Sizes& sizes = *out;
  sizes.sector_size = sector_size;
  sizes.per_sector = sector_size / 4;
  HRESULT hr = plan.ForEach([&](uint32_t id, const DirectoryPlan::Entry& entry) -> HRESULT {
    const uint64_t size = StreamSize(*entry.node);
    if (id == 0 || size == 0) return S_OK;
    // A stream of the source file that cannot be read whole (an impossible
    // size or chain) is never written back cut or padded: the file is not
    // written at all, and the failure names the stream.
    if (!entry.node->loaded) {
      HRESULT check = entry.node->source.reader->CheckStream(entry.node->source.entry);
      if (Failed(check)) return check;
    }
    if (InMiniStream(size)) {
      sizes.mini_sectors += (size + kMiniSectorSize - 1) / kMiniSectorSize;
    } else {
      sizes.big_sectors += (size + sector_size - 1) / sector_size;
    }
    return S_OK;
  });
  if (Failed(hr)) return hr;
  sizes.mini_stream_bytes = sizes.mini_sectors * kMiniSectorSize;
  sizes.mini_stream_sectors = (sizes.mini_stream_bytes + sector_size - 1) / sector_size;
  sizes.dir_sectors = (plan.size() * kDirEntrySize + sector_size - 1) / sector_size;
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
  uint32_t root_start = kEndOfChain;  // the mini stream's
  uint32_t dir_start = kEndOfChain, mini_fat_start = kEndOfChain;
  std::vector<uint32_t> fat_run, difat_run;
};

// The streams' starts are not kept: the directory's pass works them out
// again in the same order (StreamStarts).
Layout Allocate(const DirectoryPlan& plan, const Sizes& sizes) {
  FatAllocator fat(sizes.sector_size, sizes.fat_sectors);
  MiniFatAllocator mini_fat(sizes.mini_sectors);
  (void)plan.ForEach([&](uint32_t id, const DirectoryPlan::Entry& entry) -> HRESULT {
    const uint64_t size = StreamSize(*entry.node);
    if (id > 0 && size > 0 && !InMiniStream(size)) {
      (void)fat.Chain((size + sizes.sector_size - 1) / sizes.sector_size);
    }
    return S_OK;
  });
  const uint32_t mini_stream_start = fat.Chain(sizes.mini_stream_sectors);
  (void)plan.ForEach([&](uint32_t id, const DirectoryPlan::Entry& entry) -> HRESULT {
    const uint64_t size = StreamSize(*entry.node);
    if (id > 0 && InMiniStream(size)) {
      (void)mini_fat.Chain((size + kMiniSectorSize - 1) / kMiniSectorSize);
    }
    return S_OK;
  });
  Layout allocation;
  allocation.root_start = sizes.mini_sectors > 0 ? mini_stream_start : kEndOfChain;
  allocation.dir_start = fat.Chain(sizes.dir_sectors);
  allocation.mini_fat_start = fat.Chain(sizes.mini_fat_sectors);
  allocation.fat_run = fat.Mark(sizes.fat_sectors, kFatSect);
  allocation.difat_run = fat.Mark(sizes.difat_sectors, kDifSect);
  allocation.lock_sector = fat.lock_sector();
  allocation.fat = fat.Release();
  allocation.mini_fat = mini_fat.Release();
  return allocation;
}

// Each stream's first sector (regular) or mini sector, in id order, as
// Allocate handed them out: regular streams from sector 0 on, mini streams
// from mini sector 0 on. Storages start at 0, empty streams nowhere.
class StreamStarts {
 public:
  explicit StreamStarts(const Sizes& sizes, uint32_t lock_sector)
      : sector_size_(sizes.sector_size), sectors_(lock_sector) {}
  uint32_t Next(const Node& node) {
    if (node.type != STGTY_STREAM) return 0;
    const uint64_t size = node.size;
    if (size == 0) return kEndOfChain;
    if (!InMiniStream(size)) return sectors_.TakeRun((size + sector_size_ - 1) / sector_size_);
    const uint32_t first = mini_next_;
    mini_next_ += static_cast<uint32_t>((size + kMiniSectorSize - 1) / kMiniSectorSize);
    return first;
  }

 private:
  uint32_t sector_size_;
  SectorOrder sectors_;
  uint32_t mini_next_ = 0;
};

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
HRESULT WriteOut(const DirectoryPlan& plan, uint16_t major_version, const Sizes& sizes,
                 const Layout& allocation, const ByteSink& out) {
  uint8_t header[kHeaderSize];
  HeaderOf(major_version, sizes, allocation).Write(header);
  SectorSink sink(out, sizes.sector_size, allocation.lock_sector);
  HRESULT hr = sink.Header(header);
  if (Succeeded(hr)) {
    hr = plan.ForEach([&](uint32_t id, const DirectoryPlan::Entry& entry) -> HRESULT {
      const uint64_t size = StreamSize(*entry.node);
      if (id == 0 || size == 0 || InMiniStream(size)) return S_OK;
      return sink.AppendStream(*entry.node);
    });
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
    uint64_t at = 0;       // where the next stream goes: streams lie in id order
    hr = plan.ForEach([&](uint32_t id, const DirectoryPlan::Entry& entry) -> HRESULT {
      const uint64_t size = StreamSize(*entry.node);
      if (id == 0 || !InMiniStream(size)) return S_OK;
      if (at + size > flushed + span) {
        // Whole sectors out; the part of a sector before this stream stays.
        const uint64_t boundary = at - at % sizes.sector_size;
        const size_t done = static_cast<size_t>(boundary - flushed);
        HRESULT appended = sink.Append(chunk.data(), done);
        if (Failed(appended)) return appended;
        std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(done), chunk.end(), chunk.begin());
        std::fill(chunk.end() - static_cast<std::ptrdiff_t>(done), chunk.end(), 0);
        flushed = boundary;
      }
      HRESULT read =
          ReadNode(*entry.node, 0, chunk.data() + (at - flushed), static_cast<size_t>(size));
      at += (size + kMiniSectorSize - 1) / kMiniSectorSize * kMiniSectorSize;
      return read;
    });
    if (Succeeded(hr)) {
      hr = sink.Append(chunk.data(), static_cast<size_t>(sizes.mini_stream_bytes - flushed));
    }
  }
  if (Succeeded(hr)) {
    const uint64_t count = sizes.dir_sectors * sizes.sector_size / kDirEntrySize;
    const size_t per_chunk = static_cast<size_t>(std::min<uint64_t>(kChunk / kDirEntrySize, count));
    chunk.assign(per_chunk * kDirEntrySize, 0);
    size_t filled = 0;  // entries in the chunk
    const auto put = [&](const DirEntry& entry) -> HRESULT {
      entry.Write(chunk.data() + filled * kDirEntrySize);
      if (++filled < per_chunk) return S_OK;
      filled = 0;
      return sink.Append(chunk.data(), chunk.size());
    };
    StreamStarts starts(sizes, allocation.lock_sector);
    hr = plan.ForEach([&](uint32_t id, const DirectoryPlan::Entry& entry) -> HRESULT {
      if (id == 0) return put(EntryOf(entry, true, allocation.root_start, sizes.mini_stream_bytes));
      return put(EntryOf(entry, false, starts.Next(*entry.node), StreamSize(*entry.node)));
    });
    // The last sector's unused entries.
    for (uint64_t i = plan.size(); i < count && Succeeded(hr); ++i) hr = put(DirEntry());
    if (Succeeded(hr) && filled > 0) hr = sink.Append(chunk.data(), filled * kDirEntrySize);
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
  DirectoryPlan plan;
  HRESULT hr = plan.LayOut(root);
  if (Failed(hr)) return hr;
  Sizes sizes;
  if (Failed(hr = SizeRegions(plan, major_version == 4 ? 4096 : 512, &sizes))) return hr;
  if (Failed(hr = SizeFat(sizes))) return hr;
  const Layout allocation = Allocate(plan, sizes);
  return WriteOut(plan, major_version, sizes, allocation, out);
}

}  // namespace cfb
