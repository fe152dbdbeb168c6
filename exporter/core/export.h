// The ERT export (the body of Button2Click) and the picture carry-over it runs
// for each entry when the picture option is on.
#pragma once

#include "exporter/core/views.h"
#include "exporter/core/working_state.h"

namespace karvel {

// The whole run: every checked entry exported in list order; once each file
// is in place (files land in groups, in list order) the view gets it as an
// ExportedFile, then its log lines and the status "<target path>    ", at the
// end "Выгружено N отчетов(обработок)    ";
// when the view asks to stop before the last entry, "Остановлено: выгружено N
// из M отчетов(обработок)    ", M counting the checked entries not reached.
// Entries are built ahead on a few workers (their marks read as the run hands
// them over) and land through the one pipeline of both programs
// (container/pipeline/ordered_pipeline.h).
// The view is called on the caller's thread only. An empty list does nothing. Raises
// container::Error when an entry fails: no later entry is exported, earlier files stay, the failing
// one is not written.
void ExportRun(WorkingState& state, ExportView& view);

}  // namespace karvel
