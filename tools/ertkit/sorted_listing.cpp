/*
 * Reads a storage's listing into compact children whose names lie as byte keys in shared blocks,
 * then hands the children out in key order. The constructor fills children_ through Keep and sorts
 * only when the listing is out of order. A caller then alternates Next and Pass, turning a child
 * back into its name with Name.
 */
#include "tools/ertkit/sorted_listing.h"

#include <algorithm>

#include "tools/ertkit/element_tree.h"

namespace ertkit {
namespace {

// Must stay equal to 1 << kBlockShift: Key takes the low 15 bits of key_at as the place in a block
// and the rest as the block's index.
constexpr size_t kMaxBlock = size_t{1} << 15;

// Each code unit as one byte below 0x80, else as three bytes led by 0x80 to
// 0x83: byte strings then compare as the unit strings do.
void AppendKey(char16_t unit, std::string& key) {
  if (unit < 0x80) {
    key += static_cast<char>(unit);
    return;
  }
  // U+0414 gives the bytes 80 08 14: its top two bits, the next seven and the last seven.
  key += static_cast<char>(0x80 | (unit >> 14));
  key += static_cast<char>((unit >> 7) & 0x7F);
  key += static_cast<char>(unit & 0x7F);
}

}  // namespace

SortedListing::SortedListing(cfb::IStorage& storage) {
  const cfb::EnumPtr listing = ListingOf(storage);
  cfb::STATSTG item;
  bool sorted = true;
  while (listing->Next(&item) == cfb::S_OK) {
    children_.push_back(Keep(item.name, item.type != cfb::STGTY_STREAM));
    if (children_.size() > 1 && Key(children_.back()) < Key(children_[children_.size() - 2])) {
      sorted = false;
    }
  }
  // An empty order_ makes At read children_ directly, so a listing already in order costs no
  // index.
  if (sorted) return;
  order_.resize(children_.size());
  for (uint32_t k = 0; k < order_.size(); ++k) order_[k] = k;
  // Stable, so of children with equal names the first listed comes first, and that is the one Next
  // gives.
  std::stable_sort(order_.begin(), order_.end(),
                   [&](uint32_t x, uint32_t y) { return Key(children_[x]) < Key(children_[y]); });
}

// Call only while Next gives a child, since At(next_) is read at once.
void SortedListing::Pass() {
  const std::string_view passed = Key(At(next_));
  do {
    ++next_;
  } while (next_ < children_.size() && Key(At(next_)) == passed);
}

std::string_view SortedListing::Key(const Child& child) const {
  return {keys_[child.key_at >> kBlockShift].get() + (child.key_at & (kMaxBlock - 1)),
          child.key_length};
}

std::u16string SortedListing::Name(const Child& child) const {
  const std::string_view key = Key(child);
  std::u16string name;
  for (size_t i = 0; i < key.size(); ++i) {
    const auto byte = static_cast<unsigned char>(key[i]);
    if (byte < 0x80) {
      name += static_cast<char16_t>(byte);
      continue;
    }
    name += static_cast<char16_t>(((byte & 0x03) << 14) |
                                  (static_cast<unsigned char>(key[i + 1]) << 7) |
                                  static_cast<unsigned char>(key[i + 2]));
    i += 2;
  }
  return name;
}

SortedListing::Child SortedListing::Keep(std::u16string_view name, bool storage) {
  std::string key;
  // A directory entry holds at most 32 units: 96 bytes of key.
  for (char16_t unit : name.substr(0, 32)) AppendKey(unit, key);
  // A key never spans two blocks: one that does not fit starts a new block, and the rest of the
  // old one stays unused.
  if (keys_.empty() || keys_used_ + key.size() > keys_capacity_) {
    // Blocks grow from a small one: a storage of a few children takes little.
    keys_capacity_ = keys_.empty() ? 512 : std::min(kMaxBlock, 2 * keys_capacity_);
    keys_.push_back(std::make_unique<char[]>(keys_capacity_));
    keys_used_ = 0;
  }
  std::copy(key.begin(), key.end(), keys_.back().get() + keys_used_);
  const Child child{static_cast<uint32_t>(((keys_.size() - 1) << kBlockShift) | keys_used_),
                    static_cast<uint8_t>(key.size()), storage};
  keys_used_ += key.size();
  return child;
}

}  // namespace ertkit
