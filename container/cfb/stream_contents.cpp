// Reading stream contents: the chain is walked and checked at the first
// read, then one system call per run of contiguous sectors.
#include "container/cfb/stream_contents.h"

#include <algorithm>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"
#include "container/cfb/names.h"

namespace cfb {

using namespace format;

HRESULT StreamContents::CheckedChain(uint32_t id, const StreamChain** out) {
  const uint64_t size = directory_.size(id);
  uint32_t& slot = directory_.slot(id);
  if (slot == Directory::kNoSlot) {
    slot = static_cast<uint32_t>(chains_.size());
    chains_.emplace_back().mini = size < kMiniStreamCutoff;
  }
  StreamChain& stream = chains_[slot];
  if (!stream.checked) {
    // Walked in one go, as far as the size needs, into the shared pool, as
    // the platform reads it: what follows the last needed sector does not
    // matter, two streams sharing sectors read the same bytes (a rewrite
    // gives each its own copy), and a mini chain that comes back on itself
    // reads its sectors again (a regular one fails). The number of sectors
    // taken is bounded: the pool stays linear in the file's size.
    const uint64_t unit = stream.mini ? kMiniSectorSize : file_.sector_size();
    const uint64_t needed = (size + unit - 1) / unit;
    const uint64_t pool_limit =
        2 * uint64_t{file_.sector_count()} * (file_.sector_size() / kMiniSectorSize) + 4096;
    HRESULT hr = S_OK;
    const std::vector<uint32_t>* sectors = nullptr;
    if (pool_.size() + needed > pool_limit) {
      hr = Fault(STG_E_DOCFILECORRUPT, "its size needs more sectors than the file holds");
    } else {
      hr = walk_.Walk(directory_.start(id), stream.mini, needed, &sectors);
      if (Failed(hr) && hr != STG_E_DOCFILECORRUPT) return hr;  // a failed read: walked again
    }
    if (hr == STG_E_DOCFILECORRUPT) {
      stream.fault = FailureDetail(hr);
    } else {
      stream.first = static_cast<uint32_t>(pool_.size());
      stream.length = static_cast<uint32_t>(sectors->size());
      pool_.insert(pool_.end(), sectors->begin(), sectors->end());
      if (uint64_t{stream.length} * unit < size) {
        stream.fault = "its chain is shorter than its size";
      }
    }
    stream.checked = true;
  }
  if (!stream.fault.empty()) return Fault(STG_E_DOCFILECORRUPT, stream.fault);
  *out = &stream;
  return S_OK;
}

HRESULT StreamContents::Check(uint32_t id) {
  if (directory_.size(id) == 0) return S_OK;
  const StreamChain* chain = nullptr;
  HRESULT hr = CheckedChain(id, &chain);
  if (hr == STG_E_DOCFILECORRUPT) {
    return Corrupt("stream \"" + NameToUtf8(directory_.name(id)) +
                   "\" cannot be read: " + FailureDetail(hr));
  }
  return hr;
}

HRESULT StreamContents::Read(uint32_t id, uint64_t offset, void* buffer, size_t count) {
  if (count == 0) return S_OK;
  auto name = [&] { return "stream \"" + NameToUtf8(directory_.name(id)) + "\""; };
  const StreamChain* chain = nullptr;
  HRESULT hr = CheckedChain(id, &chain);
  if (hr == STG_E_DOCFILECORRUPT) return Corrupt(name() + " cannot be read: " + FailureDetail(hr));
  if (Failed(hr)) return hr;
  const uint64_t unit = chain->mini ? kMiniSectorSize : file_.sector_size();
  auto file_offset = [&](uint64_t position, uint64_t* at) -> HRESULT {
    const uint32_t sector = pool_[chain->first + position / unit];
    const uint64_t within = position % unit;
    if (!chain->mini) {
      *at = (uint64_t{sector} + 1) * file_.sector_size() + within;
      return S_OK;
    }
    return mini_.MiniStreamOffset(uint64_t{sector} * kMiniSectorSize + within, at);
  };
  auto* out = static_cast<uint8_t*>(buffer);
  uint64_t position = offset;
  const uint64_t end = offset + count;
  uint64_t run_start = 0, run_length = 0;
  size_t run_out = 0;
  auto flush = [&]() -> HRESULT {
    if (run_length == 0) return S_OK;
    size_t got = 0;
    const HRESULT read = file_.ReadRaw(run_start, out + run_out, run_length, &got);
    if (Failed(read)) return read;
    // The file's last sector may be cut short: what it lacks reads as
    // zeros, as on the platform (a sector wholly outside the file never
    // gets into a chain).
    if (got != run_length) {
      const uint64_t laid_out = (uint64_t{file_.sector_count()} + 1) * file_.sector_size();
      if (run_start + run_length > laid_out) {
        return Corrupt(name() + " runs past the end of the file");
      }
      std::fill(out + run_out + got, out + run_out + run_length, uint8_t{0});
    }
    return S_OK;
  };
  while (position < end) {
    // Contiguous pieces (whole sectors, or the mini sectors of one regular
    // sector) merge into one read.
    const uint64_t length = std::min(unit - position % unit, end - position);
    uint64_t at = 0;
    hr = file_offset(position, &at);
    if (hr == STG_E_DOCFILECORRUPT)
      return Corrupt(name() + " cannot be read: " + FailureDetail(hr));
    if (Failed(hr)) return hr;
    if (run_length > 0 && run_start + run_length == at) {
      run_length += length;
    } else {
      if (Failed(hr = flush())) return hr;
      run_start = at;
      run_length = length;
      run_out = static_cast<size_t>(position - offset);
    }
    position += length;
  }
  return flush();
}

}  // namespace cfb
