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

// What every entry's carry-over needs of the staged pictures' names, made
// once per run: the element name of each, whether a stream may have it, and
// which positions share a name ignoring case (the last of them is the one a
// later creation leaves).
struct StagedNames {
  std::vector<std::u16string> element;
  std::vector<bool> valid;
  std::vector<size_t> group;          // of each position: its name ignoring case
  std::vector<size_t> last_of_group;  // the last position of each group
};
StagedNames IndexStagedNames(const std::vector<StagedPicture>& staged);

// Runs inside one entry's export, on the open root of the new file. Appends
// "Удалено N картинок с отчета id=<id>" to log_utf8 when the dialog refers to
// a picture. Raises container::Error when a picture that the file gets has
// no readable staged copy (naming the picture), or cannot be written.
// Safe on several threads at once, for different roots: staged_lock guards
// the staged copies' bytes, read at their first use in a run.
// names: IndexStagedNames of state.StagedPictures.
void CarryOverPictures(WorkingState& state, std::mutex& staged_lock, const StagedNames& names,
                       cfb::IStorage& root, std::string_view dialog, const std::string& id_cp1251,
                       std::vector<std::string>& log_utf8);

}  // namespace karvel
