// Picture staging: every element of the metadata file's "Picture" storage is
// copied into the run's private staging folder, so that the export can later
// carry the pictures into each exported file.
#pragma once

#include <filesystem>

#include "exporter/core/working_state.h"

namespace karvel {

// Opens "Picture" of MdStorage and stages each element in listing order:
// appends its trimmed name and the place of its copy to the staging lists.
// The copies go into a new private folder in `staging_parent` (the system's
// temporary folder by default); a copy that cannot be written is listed all
// the same, with the cause, and not reported. Raises container::Error when
// "Picture" or an element cannot be opened or read.
void StagePictures(WorkingState& state, const std::filesystem::path& staging_parent = {});

// The folder in which staging folders are made: the system's temporary one.
std::filesystem::path DefaultStagingParent();

}  // namespace karvel
