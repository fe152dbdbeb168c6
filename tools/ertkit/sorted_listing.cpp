#include "tools/ertkit/sorted_listing.h"

#include <algorithm>

#include "tools/ertkit/element_tree.h"

namespace ertkit {
namespace {

constexpr size_t kNameBlock = 1u << 15;  // units; a name has at most 32

}  // namespace

SortedListing::SortedListing(cfb::IStorage& storage) {
  const cfb::EnumPtr listing = ListingOf(storage);
  cfb::STATSTG item;
  bool sorted = true;
  while (listing->Next(&item) == cfb::S_OK) {
    const std::u16string_view name = Keep(item.name);
    if (!children_.empty() && name < children_.back().name()) sorted = false;
    children_.push_back(
        {name.data(), static_cast<uint16_t>(name.size()), item.type != cfb::STGTY_STREAM});
  }
  if (sorted) return;
  order_.resize(children_.size());
  for (uint32_t k = 0; k < order_.size(); ++k) order_[k] = k;
  std::stable_sort(order_.begin(), order_.end(), [&](uint32_t x, uint32_t y) {
    return children_[x].name() < children_[y].name();
  });
}

void SortedListing::Pass() {
  const std::u16string_view passed = At(next_).name();
  do {
    ++next_;
  } while (next_ < children_.size() && At(next_).name() == passed);
}

std::u16string_view SortedListing::Keep(std::u16string_view name) {
  if (names_.empty() || names_used_ + name.size() > names_capacity_) {
    // Blocks grow from a small one: a storage of a few children takes little.
    names_capacity_ = names_.empty() ? 512 : std::min(kNameBlock, 2 * names_capacity_);
    names_capacity_ = std::max(names_capacity_, name.size());
    names_.push_back(std::make_unique<char16_t[]>(names_capacity_));
    names_used_ = 0;
  }
  char16_t* at = names_.back().get() + names_used_;
  std::copy(name.begin(), name.end(), at);
  names_used_ += name.size();
  return {at, name.size()};
}

}  // namespace ertkit
