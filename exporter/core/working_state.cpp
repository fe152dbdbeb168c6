/*
 * Releases what a catalogue build left for the export, with a count of holds that makes Close wait
 * for entries still being built.
 */
#include "exporter/core/working_state.h"

namespace karvel {

void WorkingState::DeleteStagedPictures() {
  staging.reset();
  StagedPictures.clear();
}

void WorkingState::ForgetStagedBytes() {
  for (StagedPicture& picture : StagedPictures) picture.bytes.reset();
}

std::shared_ptr<void> StateInUse::Hold() {
  const std::shared_ptr<Gate> gate = gate_;
  {
    const std::lock_guard<std::mutex> lock(gate->mutex);
    ++gate->holds;
  }
  // The pointer is null, yet shared_ptr still runs the deleter when the last copy goes; its own
  // reference to the gate lets a hold outlive this object.
  return std::shared_ptr<void>(nullptr, [gate](void*) {
    {
      const std::lock_guard<std::mutex> lock(gate->mutex);
      --gate->holds;
    }
    gate->unheld.notify_all();
  });
}

void StateInUse::WaitUntilUnheld() {
  std::unique_lock<std::mutex> lock(gate_->mutex);
  gate_->unheld.wait(lock, [this] { return gate_->holds == 0; });
}

void WorkingState::Close() {
  // This comes first because entries being built may still read what is released below.
  in_use.WaitUntilUnheld();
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
