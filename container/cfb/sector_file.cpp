#include "container/cfb/sector_file.h"

#include <algorithm>
#include <atomic>

#include "container/cfb/format.h"

namespace cfb {
namespace {

std::atomic<uint64_t> total_bytes_read{0};

// Sequential table and directory reads grow to runs of this many bytes.
constexpr uint32_t kReadAheadBytes = 32 * 1024;

}  // namespace

uint64_t SectorFile::TotalBytesRead() { return total_bytes_read.load(std::memory_order_relaxed); }

bool SectorFile::LayOut(uint32_t sector_shift) {
  sector_shift_ = sector_shift;
  sector_size_ = 1u << sector_shift;
  // Sector n starts at (n + 1) * sector size; a last sector may be short.
  const uint64_t sectors =
      size_ <= sector_size_ ? 0 : (size_ - sector_size_ + sector_size_ - 1) / sector_size_;
  if (sectors > format::kMaxRegSect) return false;
  sector_count_ = static_cast<uint32_t>(sectors);
  return true;
}

HRESULT SectorFile::ReadRaw(uint64_t offset, void* buffer, size_t count, size_t* got) {
  *got = 0;
  HRESULT hr = os::ReadAt(file_, offset, buffer, count, got);
  if (Failed(hr)) return hr;
  total_bytes_read.fetch_add(*got, std::memory_order_relaxed);
  return S_OK;
}

HRESULT SectorFile::ReadRun(const std::vector<uint32_t>& sectors, size_t index, ReadAhead& ahead,
                            const std::function<bool(size_t)>& missing, size_t* first,
                            size_t* count) {
  // The window grows while reads stay next to what is read already, either
  // way: a storage's sibling tree is walked from its middle entry, and two
  // chains read in turns each go forward.
  const uint32_t max_window = std::max<uint32_t>(1, kReadAheadBytes / sector_size_);
  const bool near = index == ahead.next || (index > 0 && !missing(index - 1)) ||
                    (index + 1 < sectors.size() && !missing(index + 1));
  const uint32_t min_window = std::max<uint32_t>(1, ahead.min_bytes / sector_size_);
  ahead.window = near ? std::min(ahead.window * 2, max_window) : min_window;
  size_t low = index, high = index + 1;
  for (bool grew = true; grew && high - low < ahead.window;) {
    grew = false;
    if (high < sectors.size() && sectors[high] == sectors[index] + (high - index) &&
        missing(high)) {
      ++high;
      grew = true;
    }
    if (high - low < ahead.window && low > 0 &&
        sectors[low - 1] + (index - low + 1) == sectors[index] && missing(low - 1)) {
      --low;
      grew = true;
    }
  }
  run_.assign((high - low) * sector_size_, 0);
  size_t got = 0;
  HRESULT hr = ReadRaw(SectorOffset(sectors[low]), run_.data(), run_.size(), &got);
  if (Failed(hr)) return hr;
  ahead.next = high;
  *first = low;
  *count = high - low;
  return S_OK;
}

}  // namespace cfb
