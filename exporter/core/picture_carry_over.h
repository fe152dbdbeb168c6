// Picture carry-over: an exported file's "Picture" storage gets the first two
// staged elements and every further staged picture its dialog refers to,
// exactly what copying every staged picture and then removing the ones the
// dialog does not refer to would leave, without writing those.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "container/cfb/cfb.h"
#include "exporter/core/working_state.h"

namespace karvel {

// Runs inside one entry's export, on the open root of the new file. Appends
// "Удалено N картинок с отчета id=<id>" to log_utf8 when the dialog refers to
// a picture. Raises container::Error when a picture that the file gets has
// no readable staged copy (naming the picture), or cannot be written.
// Safe on several threads at once, for different roots: staged_lock guards
// the staged copies' bytes, read at their first use in a run.
void CarryOverPictures(WorkingState& state, std::mutex& staged_lock, cfb::IStorage& root,
                       std::string_view dialog, const std::string& id_cp1251,
                       std::vector<std::string>& log_utf8);

}  // namespace karvel
