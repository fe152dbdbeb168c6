// The staging pack's buffer, the same on every system: copies gather in
// memory and go to the pack a megabyte at a time (Flush, beside the
// system's calls in staging_folder.cpp and staging_folder_win.cpp).
#include <cstring>

#include "exporter/core/staging_folder.h"

namespace karvel {
namespace {

constexpr size_t kBufferSize = 1u << 20;

}  // namespace

void StagingFolder::Append(std::string_view bytes, uint64_t* offset) {
  char* at = Extend(bytes.size(), offset);
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  Settle();
}

char* StagingFolder::Extend(size_t size, uint64_t* offset) {
  *offset = written_ + pending_after_failure_ + buffer_.size();
  // The buffer keeps its memory from one flush to the next.
  buffer_.resize(buffer_.size() + size);
  return buffer_.data() + buffer_.size() - size;
}

void StagingFolder::Settle() {
  if (buffer_.size() >= kBufferSize && failure_.empty()) (void)Flush();
  // After a failure nothing more is written: the buffer only keeps counting
  // the offsets.
  if (!failure_.empty()) {
    pending_after_failure_ += buffer_.size();
    buffer_.clear();
  }
}

std::string StagingFolder::Finish() { return failure_.empty() ? Flush() : failure_; }

}  // namespace karvel
