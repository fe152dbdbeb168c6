// The children of a storage in the order their paths sort (name by name,
// code unit by code unit, which is not the file's listing order), held in
// eight bytes each beside their names, which are kept in a byte form that
// sorts as the names do (one byte for an ASCII unit): a storage of a
// million children takes tens of megabytes, not hundreds.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "container/cfb/cfb.h"

namespace ertkit {

class SortedListing {
 public:
  struct Child {
    uint32_t key_at;  // block << kBlockShift | place in it
    uint8_t key_length;
    bool storage;
  };

  SortedListing() = default;  // no children
  // Lists the storage; raises container::Error.
  explicit SortedListing(cfb::IStorage& storage);

  // The next child, or null after the last; a name met twice is given once.
  const Child* Next() const { return next_ < children_.size() ? &At(next_) : nullptr; }
  void Pass();

  // A child's name in its sorting form (compare these), and as it is.
  std::string_view Key(const Child& child) const;
  std::u16string Name(const Child& child) const;

 private:
  static constexpr uint32_t kBlockShift = 15;

  const Child& At(size_t k) const { return order_.empty() ? children_[k] : children_[order_[k]]; }
  Child Keep(std::u16string_view name, bool storage);

  std::deque<Child> children_;                 // in the listing's order
  std::vector<uint32_t> order_;                // the sorted order; empty when that is the listing's
  std::vector<std::unique_ptr<char[]>> keys_;  // blocks that never move
  size_t keys_used_ = 0;                       // bytes used in the last block
  size_t keys_capacity_ = 0;                   // bytes in the last block
  size_t next_ = 0;
};

}  // namespace ertkit
