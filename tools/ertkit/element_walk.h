// A walk over every element of a compound file that holds one storage's
// listing open per level and no element's bytes: for the commands that
// print a file as they read it (tree, show).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "container/cfb/cfb.h"

namespace ertkit {

// How an element's name stands in the walk's paths.
using ElementNaming = std::function<std::string(std::u16string_view name)>;
// An element met: the storage that holds it, its entry, and its path (the
// names as the naming gives them, joined by '/').
using ElementVisit =
    std::function<void(cfb::IStorage& parent, const cfb::STATSTG& child, const std::string& path)>;

// Visits every element below root depth first, each storage's children in
// listing order, a storage before what it holds; a stack in place of
// recursion, so no nesting exhausts the call stack. A storage below
// max_depth levels raises container::Error naming it, after its visit.
void WalkElements(const cfb::StoragePtr& root, const ElementNaming& name_of, size_t max_depth,
                  const ElementVisit& visit);

}  // namespace ertkit
