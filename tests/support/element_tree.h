// The elements of a compound file by their paths, for comparing whole files.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ert_test {

// Every stream by its path ("Dialog Stream", "Picture/__Picture.0000001A")
// with its bytes; a storage is "<path>/" with no bytes, so that empty
// storages count too. Two trees are equal when they hold the same elements,
// whatever their order. The order in which the elements came in (a file's
// listing order, when the tree was read from one) is kept for the tests that
// check it: Listing() and Paths().
class ElementTree {
 public:
  using Element = std::pair<std::string, std::string>;  // path, bytes
  using Elements = std::map<std::string, std::string>;

  ElementTree() = default;
  // In the order given; a path given twice keeps its first bytes.
  ElementTree(std::initializer_list<Element> elements);

  // The bytes at path; a new path comes in empty, behind all others.
  std::string& operator[](const std::string& path);
  // The bytes at path; std::out_of_range when there is no such element.
  const std::string& at(const std::string& path) const { return elements_.at(path); }
  size_t count(const std::string& path) const { return elements_.count(path); }
  void erase(const std::string& path);
  size_t size() const { return elements_.size(); }
  bool empty() const { return elements_.empty(); }

  // By path, so that a parent storage comes before its children.
  Elements::const_iterator begin() const { return elements_.begin(); }
  Elements::const_iterator end() const { return elements_.end(); }

  // The elements, and their paths, in the order they came in.
  std::vector<Element> Listing() const;
  const std::vector<std::string>& Paths() const { return listing_; }

  bool operator==(const ElementTree& other) const { return elements_ == other.elements_; }

 private:
  Elements elements_;
  std::vector<std::string> listing_;
};

// For test failures: every path in the order trees are compared in, with
// its size and a hash of its bytes (streams run to megabytes).
void PrintTo(const ElementTree& tree, std::ostream* out);

}  // namespace ert_test
