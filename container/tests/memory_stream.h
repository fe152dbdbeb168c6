// An IStream over a byte string, for testing stream routines without a
// compound file. fail_* make the next call of that kind fail or fall short.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "container/cfb/cfb.h"

namespace container::test_support {

// The bytes and the position are kept apart, as in a file: Read, Write and Seek move the position,
// Stat and SetSize leave it alone. Nothing here clears a flag, so a test that sets one gets the
// same failure on each later call until it resets it.
class MemoryStream : public cfb::IStream {
 public:
  explicit MemoryStream(std::string bytes = {}) : bytes_(std::move(bytes)) {}

  cfb::HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
    if (fail_read) return cfb::STG_E_READFAULT;
    // Clamping the position first keeps the subtraction from wrapping when a seek has gone past
    // the end; the count is then 0.
    size_t n = std::min<size_t>(count, bytes_.size() - std::min(position_, bytes_.size()));
    // Still reports S_OK, so only the count tells: "abc" read with room for 10 gives 2 bytes.
    if (short_read && n > 0) --n;
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (read) *read = static_cast<uint32_t>(n);
    return cfb::S_OK;
  }
  cfb::HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
    // Counted before the failure check, so refused writes count too.
    ++write_calls;
    if (fail_write) return cfb::STG_E_MEDIUMFULL;
    // A write after a seek past the end fills the gap with zero bytes.
    if (bytes_.size() < position_ + count) bytes_.resize(position_ + count);
    std::memcpy(bytes_.data() + position_, buffer, count);
    position_ += count;
    if (written) *written = count;
    return cfb::S_OK;
  }
  cfb::HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* new_position) override {
    const int64_t base = origin == cfb::STREAM_SEEK_SET   ? 0
                         : origin == cfb::STREAM_SEEK_CUR ? static_cast<int64_t>(position_)
                                                          : static_cast<int64_t>(bytes_.size());
    // Refused with the position unchanged; a target past the end is accepted.
    if (base + offset < 0) return cfb::STG_E_INVALIDFUNCTION;
    position_ = static_cast<size_t>(base + offset);
    if (new_position) *new_position = position_;
    return cfb::S_OK;
  }
  cfb::HRESULT SetSize(uint64_t size) override {
    bytes_.resize(size);
    return cfb::S_OK;
  }
  cfb::HRESULT Stat(cfb::STATSTG* out) override {
    out->name = u"Memory";
    out->type = cfb::STGTY_STREAM;
    out->size = bytes_.size();
    return cfb::S_OK;
  }
  const std::filesystem::path& FilePath() const override { return path_; }
  std::string ElementPath() const override { return "Memory"; }

  const std::string& bytes() const { return bytes_; }

  bool fail_read = false;
  bool short_read = false;
  bool fail_write = false;
  int write_calls = 0;

 private:
  std::string bytes_;
  size_t position_ = 0;
  std::filesystem::path path_ = "memory.ert";
};

}  // namespace container::test_support
