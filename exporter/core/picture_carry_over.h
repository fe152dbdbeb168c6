// Picture carry-over: the staged pictures copied into an exported file's
// "Picture" storage, then the ones its dialog does not refer to removed again
// (except the first two staged elements, which always stay).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "container/cfb/cfb.h"
#include "exporter/core/export.h"
#include "exporter/core/working_state.h"

namespace karvel {

// Runs inside one entry's export, on the open root of the new file. Logs
// "Удалено N картинок с отчета id=<id>" when the dialog refers to a picture.
// Raises container::Error when a picture cannot be copied or removed.
void CarryOverPictures(WorkingState& state, cfb::IStorage& root,
                       std::string_view dialog, const std::string& id_cp1251,
                       ExportView& view);

}  // namespace karvel
