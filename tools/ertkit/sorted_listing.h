// The children of a storage in the order their paths sort (name by name,
// code unit by code unit, which is not the file's listing order), held in a
// few bytes each beside their names: a storage of a million children takes
// tens of megabytes, not hundreds.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "container/cfb/cfb.h"

namespace ertkit {

class SortedListing {
 public:
  struct Child {
    const char16_t* units;
    uint16_t length;
    bool storage;
    std::u16string_view name() const { return {units, length}; }
  };

  SortedListing() = default;  // no children
  // Lists the storage; raises container::Error.
  explicit SortedListing(cfb::IStorage& storage);

  // The next child, or null after the last; a name met twice is given once.
  const Child* Next() const { return next_ < children_.size() ? &At(next_) : nullptr; }
  void Pass();

 private:
  const Child& At(size_t k) const { return order_.empty() ? children_[k] : children_[order_[k]]; }
  std::u16string_view Keep(std::u16string_view name);

  std::deque<Child> children_;   // in the listing's order
  std::vector<uint32_t> order_;  // the sorted order; empty when that is the listing's
  std::vector<std::unique_ptr<char16_t[]>> names_;  // blocks that never move
  size_t names_used_ = 0;                           // units used in the last block
  size_t names_capacity_ = 0;                       // units in the last block
  size_t next_ = 0;
};

}  // namespace ertkit
