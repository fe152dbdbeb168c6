// The ERT export (the body of Button2Click) and the picture carry-over it runs
// for each entry when the picture option is on.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "exporter/core/working_state.h"

namespace karvel {

// What the export reads and shows while it runs. The window answers from its
// controls; ertkit from its arguments.
class ExportView {
 public:
  virtual ~ExportView() = default;
  virtual int EntryCount() = 0;                         // taken once per run
  virtual std::string EntryText(int index) = 0;         // the CatalogueEntry, Windows-1251
  virtual void ProcessEvents() = 0;                     // pending window messages, once per entry
  virtual bool IsChecked(int index) = 0;                // read after ProcessEvents
  virtual bool PicturesOn() = 0;                        // CheckBox1, read per entry
  virtual void SetStatus(const std::string& utf8) = 0;  // Panel1's caption, repainted at once
  virtual void AppendLog(const std::string& utf8) = 0;  // one line of Memo1
  // After each exported file: `exported` files written, the entries from
  // `next_index` on not reached yet. The window shows "N из M" from it.
  virtual void ShowProgress(int /*exported*/, int /*next_index*/) {}
  // Asked after the window messages of each entry ran: true ends the run
  // there, with the final count of the files written so far.
  virtual bool StopRequested() { return false; }
};

// The whole run: every checked entry exported in list order; once each file
// is in place (files land in groups, in list order) its log lines and the
// status "<target path>    ", at the end "Выгружено N отчетов(обработок)    ",
// also when the view asks to stop before the last entry.
// An empty list does nothing. Raises container::Error when an entry fails:
// no later entry is exported, earlier files stay, the failing one is not
// written.
void ExportRun(WorkingState& state, ExportView& view);

}  // namespace karvel
