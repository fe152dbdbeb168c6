// Picture staging: every element of the metadata file's "Picture" storage is
// copied into a plain file in ExportDir, so that the export can later carry
// the pictures into each exported file.
#pragma once

#include "exporter/core/working_state.h"

namespace karvel {

// Opens "Picture" of MdStorage and stages each element in listing order:
// appends its path and trimmed name to the staging lists, and writes its
// bytes to the file (a file that cannot be written, or whose name is not a
// safe file name, is listed all the same and not reported). Raises
// container::Error when "Picture" or an element cannot be opened or read.
void StagePictures(WorkingState& state);

}  // namespace karvel
