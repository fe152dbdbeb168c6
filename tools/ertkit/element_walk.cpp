#include "tools/ertkit/element_walk.h"

#include <vector>

#include "container/error.h"
#include "tools/ertkit/element_tree.h"

namespace ertkit {
namespace {

constexpr uint32_t kRead = cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE;

// One storage being walked: its handle, its listing taken one child at a
// time (no copy of a large directory), and the length of the path before it.
struct Level {
  cfb::StoragePtr storage;
  cfb::EnumPtr children;
  size_t path_length = 0;
};

}  // namespace

void WalkElements(const cfb::StoragePtr& root, const ElementNaming& name_of, size_t max_depth,
                  const ElementVisit& visit) {
  std::string path;  // one text for the whole walk: memory linear in depth
  std::vector<Level> levels;
  levels.push_back({root, ListingOf(*root), 0});
  cfb::STATSTG child;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.children->Next(&child) != cfb::S_OK) {
      path.resize(level.path_length);
      levels.pop_back();
      continue;
    }
    const size_t length = path.size();
    path += name_of(child.name);
    visit(*level.storage, child, path);
    if (child.type == cfb::STGTY_STREAM) {
      path.resize(length);
      continue;
    }
    if (levels.size() > max_depth) {
      throw container::MakeError(level.storage->FilePath(),
                                 container::ChildPath(*level.storage, child.name),
                                 "storages nested too deep");
    }
    cfb::StoragePtr sub;
    container::Check(level.storage->OpenStorage(child.name, kRead, &sub), *level.storage,
                     child.name, "open storage");
    path += '/';
    cfb::EnumPtr children = ListingOf(*sub);
    levels.push_back({std::move(sub), std::move(children), length});
  }
}

}  // namespace ertkit
