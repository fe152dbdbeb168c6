// The file that a folder's recorded layout (.ertkit/layout) gives for its
// elements: the original file byte for byte while no stream's size changed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tools/ertkit/element_tree.h"

namespace ertkit {

// Only when reading the result back through the library shows exactly the
// tree's elements; otherwise nothing, with a warning when the layout itself
// is at fault.
std::optional<std::string> FileOfLayout(const std::filesystem::path& dir, const ElementTree& tree,
                                        const std::filesystem::path& file);

}  // namespace ertkit
