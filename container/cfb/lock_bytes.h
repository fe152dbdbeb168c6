// Compound files on a block of memory, as the platform offers them with
// ILockBytes over global memory (CreateILockBytesOnHGlobal,
// StgCreateDocfileOnILockBytes, StgOpenStorageOnILockBytes): the same
// storages and streams, and a commit that writes the whole file into the
// block instead of onto the disk. Nobody else sees the file; its bytes can be
// written out once, complete.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "container/cfb/cfb.h"

namespace cfb {

class ILockBytes {
 public:
  // An empty block. `name` stands for the file in messages (the file its
  // bytes are meant for, say).
  static std::shared_ptr<ILockBytes> OnMemory(std::filesystem::path name);

  const std::filesystem::path& Name() const { return name_; }
  // The compound file as last committed (or as the last root release wrote
  // it); empty before.
  const std::string& Bytes() const { return *bytes_; }
  // Hands the bytes over (without a copy when nobody else reads them); the
  // block is empty afterwards.
  std::string Release() {
    std::string bytes = bytes_.use_count() == 1 ? std::move(*bytes_) : *bytes_;
    bytes_ = std::make_shared<std::string>();
    return bytes;
  }

  // The library's side: a commit puts a whole new content in place, so that
  // a reader of the earlier content keeps reading it.
  const std::shared_ptr<std::string>& Shared() const { return bytes_; }
  void Replace(std::shared_ptr<std::string> bytes) { bytes_ = std::move(bytes); }

 private:
  explicit ILockBytes(std::filesystem::path name)
      : name_(std::move(name)), bytes_(std::make_shared<std::string>()) {}

  std::filesystem::path name_;
  std::shared_ptr<std::string> bytes_;
};
using LockBytesPtr = std::shared_ptr<ILockBytes>;

// A new compound file in the block (its old bytes are replaced at the first
// commit). Modes as StgCreateDocfile's; share flags have no other opener to
// meet.
HRESULT StgCreateDocfileOnILockBytes(const LockBytesPtr& bytes, uint32_t mode, StoragePtr* out);
// Opens the compound file that the block holds.
HRESULT StgOpenStorageOnILockBytes(const LockBytesPtr& bytes, uint32_t mode, StoragePtr* out);

}  // namespace cfb
