// A compound file built in memory first and written in one go: the
// generators assemble the element tree, tests inspect it without any file,
// and WriteCompoundFile stores it with our compound-file library.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace gen {

struct Node {
  std::string name;  // element name (ASCII for every element these files use)
  bool is_storage = false;
  std::string bytes;           // a stream's content
  std::vector<Node> children;  // a storage's elements, in creation order

  static Node Storage(std::string name) { return Node{std::move(name), true, {}, {}}; }
  static Node Stream(std::string name, std::string bytes) {
    return Node{std::move(name), false, std::move(bytes), {}};
  }

  Node& Add(Node child) {
    children.push_back(std::move(child));
    return children.back();
  }
  // The child of that exact name, or nullptr.
  const Node* Find(std::string_view child_name) const;
  // Bytes of every stream below (and of this one).
  uint64_t TotalBytes() const;
};

// Writes the tree as a new compound file (an existing file is replaced).
// Raises container::Error naming the file and the element that failed.
void WriteCompoundFile(const Node& root, const std::filesystem::path& file);

}  // namespace gen
