/*
 * Keeps the bytes in a map by path and, beside it, a list of the paths in order of arrival. Adding
 * and erasing change both, so the two hold the same paths.
 */
#include "tests/support/element_tree.h"

#include <cstdint>
#include <iomanip>

namespace ert_test {

ElementTree::ElementTree(std::initializer_list<Element> elements) {
  for (const Element& element : elements) {
    // Only a path new to the map joins the list, so no path is listed twice.
    if (elements_.insert(element).second) listing_.push_back(element.first);
  }
}

std::string& ElementTree::operator[](const std::string& path) {
  const auto [at, added] = elements_.try_emplace(path);
  if (added) listing_.push_back(path);
  return at->second;
}

void ElementTree::erase(const std::string& path) {
  if (elements_.erase(path) > 0) std::erase(listing_, path);
}

std::vector<ElementTree::Element> ElementTree::Listing() const {
  std::vector<Element> listing;
  listing.reserve(listing_.size());
  // at() finds every listed path, since map and list agree.
  for (const std::string& path : listing_) listing.emplace_back(path, elements_.at(path));
  return listing;
}

void PrintTo(const ElementTree& tree, std::ostream* out) {
  *out << "{";
  for (const auto& [path, bytes] : tree) {
    uint64_t hash = 14695981039346656037u;  // FNV-1a
    // Without the cast a char above 127 could be negative and, sign-extended, change the hash's
    // upper bits.
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    *out << "\n  \"" << path << "\" " << bytes.size() << " bytes " << std::hex << std::setw(16)
         << std::setfill('0') << hash << std::dec;
  }
  *out << (tree.empty() ? "}" : "\n}");
}

}  // namespace ert_test
