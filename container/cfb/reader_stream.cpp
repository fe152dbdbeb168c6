// Reading stream contents: one system call per run of contiguous sectors.
#include <algorithm>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"
#include "container/cfb/reader.h"

namespace cfb {

using namespace format;

// A count of 0 succeeds even on a faulty chain. Otherwise the range must lie within the sectors of
// the chain, since the lookup into chain_pool_ relies on it.
HRESULT Reader::ReadStream(uint32_t id, uint64_t offset, void* buffer, size_t count) const {
  if (count == 0) return S_OK;
  const Chain& chain = chains_[id];
  auto name = [&] { return "stream \"" + NameToUtf8(entries_[id].name) + "\""; };
  if (!chain.fault.empty()) {
    return Corrupt(name() + " cannot be read: " + chain.fault);
  }
  const uint64_t unit = chain.mini ? kMiniSectorSize : sector_size_;
  // A mini sector is found in two steps. With 512-byte sectors, mini sector 10 starts at byte 640
  // of the mini stream, which is byte 128 of the second sector in mini_stream_chain_. The added 1
  // skips the header.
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
  // Reads the pending run into its place in the buffer. It does not clear the run: the loop starts
  // a new one right after.
  auto flush = [&]() -> HRESULT {
    if (run_length == 0) return S_OK;
    size_t got = 0;
    HRESULT hr = os::ReadAt(file_, run_start, out + run_out, run_length, &got);
    if (Failed(hr)) return hr;
    if (got != run_length) return Corrupt(name() + " runs past the end of the file");
    return S_OK;
  };
  while (position < end) {
    // Contiguous pieces (whole sectors, or the mini sectors of one regular
    // sector) merge into one read.
    const uint64_t piece_unit = chain.mini ? kMiniSectorSize : sector_size_;
    // Pieces end at unit boundaries: with 512-byte sectors, offset 100 and count 1000 give pieces
    // of 412, 512 and 76 bytes.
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
  // The last run is still pending when the loop ends.
  return flush();
}

}  // namespace cfb
