// Files that live in memory: the backing of compound files on a memory block.
#include <algorithm>
#include <cstring>
#include <limits>

#include "container/cfb/fault.h"
#include "container/cfb/os.h"

namespace cfb::os {

File File::OnMemory(std::shared_ptr<std::string> bytes) {
  File file;
  file.memory_ = std::move(bytes);
  return file;
}

HRESULT MemoryReadAt(const std::string& bytes, uint64_t offset, void* buffer, size_t count,
                     size_t* got) {
  *got = 0;
  if (offset >= bytes.size()) return S_OK;
  *got = static_cast<size_t>(std::min<uint64_t>(count, bytes.size() - offset));
  std::memcpy(buffer, bytes.data() + offset, *got);
  return S_OK;
}

HRESULT MemoryWriteAt(std::string& bytes, uint64_t offset, const void* buffer, size_t count) {
  if (offset > bytes.max_size() || count > bytes.max_size() - offset) {
    return Fault(STG_E_MEDIUMFULL, "the memory block cannot grow that far");
  }
  const size_t end = static_cast<size_t>(offset) + count;
  if (bytes.size() < end) {
    // Sequential writes grow the block geometrically, as a file grows.
    if (bytes.capacity() < end) bytes.reserve(std::max(end, bytes.capacity() * 2));
    bytes.resize(end);
  }
  std::memcpy(bytes.data() + offset, buffer, count);
  return S_OK;
}

}  // namespace cfb::os
