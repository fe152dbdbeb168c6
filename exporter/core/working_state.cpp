#include "exporter/core/working_state.h"

namespace karvel {

void WorkingState::DeleteStagedPictures() {
  staging.reset();
  StagedPictures.clear();
}

void WorkingState::ForgetStagedBytes() {
  for (StagedPicture& picture : StagedPictures) picture.bytes.reset();
}

void WorkingState::Close() {
  staging.reset();
  ForgetStagedBytes();
  MdStorage.reset();
  SectionStorage.reset();
  MetaStreamCopy.reset();
}

std::vector<std::string> WorkingState::StagedPictureNames() const {
  std::vector<std::string> names;
  names.reserve(StagedPictures.size());
  for (const StagedPicture& picture : StagedPictures) names.push_back(picture.name);
  return names;
}

}  // namespace karvel
