// What Karvel's handlers read and show while they run, answered by whoever
// runs them: the window from its controls, ertkit from its arguments. The
// core never touches a widget: it asks the view, and the view shows.
#pragma once

#include <string>

namespace karvel {

// What the catalogue build shows, in the order it happens.
class CatalogueView {
 public:
  virtual ~CatalogueView() = default;
  virtual void ClearList() = 0;                                   // the entry list emptied
  virtual void AppendEntry(const std::string& entry_cp1251) = 0;  // one CatalogueEntry
  virtual void SetCaption(const std::string& caption_utf8) = 0;   // the configuration's title
  virtual void ShowNotice(const std::string& text_utf8) = 0;      // a notice the user confirms
  virtual void CheckAll() = 0;                                    // every listed entry checked
};

// What the export reads and shows while it runs.
class ExportView {
 public:
  virtual ~ExportView() = default;
  virtual int EntryCount() = 0;                         // taken once per run
  virtual std::string EntryText(int index) = 0;         // the CatalogueEntry, Windows-1251
  virtual void ProcessEvents() = 0;                     // lets the user act, once per entry
  virtual bool IsChecked(int index) = 0;                // read after ProcessEvents
  virtual bool PicturesOn() = 0;                        // carry pictures over, read per entry
  virtual void SetStatus(const std::string& utf8) = 0;  // the status line, shown at once
  virtual void AppendLog(const std::string& utf8) = 0;  // one line of the log
  // After each file made: `exported` files made (handed to the group commit;
  // each reaches SetStatus with its path once it is on the disk, a moment
  // later), the entries from `next_index` on not reached yet. The window
  // shows "N из M" from it.
  virtual void ShowProgress(int /*exported*/, int /*next_index*/) {}
  // Asked after the user could act for an entry: true ends the run there,
  // with the final count of the files written so far.
  virtual bool StopRequested() { return false; }
};

}  // namespace karvel
