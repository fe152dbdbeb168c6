// What Karvel's handlers read and show while they run, answered by whoever
// runs them: the window from its controls, ertkit from its arguments. The
// core never touches a widget: it asks the view, and the view shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// One file of an export once it is on the disk under its name: the facts a
// view formats its own texts from (the status line, ertkit's JSON).
struct ExportedFile {
  int index = 0;             // of its entry in the list
  std::string entry_cp1251;  // the CatalogueEntry
  std::filesystem::path path;
  bool is_report = true;                 // the entry's kind: report, or processing
  bool full_metadata = false;            // the configuration's metadata stream, or the built-in one
  uint64_t bytes = 0;                    // the new file's size
  std::optional<uint64_t> before_bytes;  // what the name held before the run, when it held a file
  std::vector<std::string> log_utf8;     // the picture carry-over's lines
};

// What the export reads and shows while it runs. The run may go on a thread
// of its own (the window's does): each call comes from that thread, in the
// order below, and the view hands what it shows over to its own thread.
class ExportView {
 public:
  virtual ~ExportView() = default;
  virtual int EntryCount() = 0;                  // taken once per run
  virtual std::string EntryText(int index) = 0;  // the CatalogueEntry, Windows-1251
  // Before each entry is looked at, when the run hands it over to be built
  // (a bounded number of entries ahead of the disk): the last moment the
  // user's marks and stop count for it.
  virtual void EntryReached(int /*index*/) {}
  virtual bool IsChecked(int index) = 0;                // read after EntryReached
  virtual bool PicturesOn() = 0;                        // carry pictures over, read per entry
  virtual void SetStatus(const std::string& utf8) = 0;  // the status line
  virtual void AppendLog(const std::string& utf8) = 0;  // one line of the log
  // Each file once it is on the disk, in list order, right before its log
  // lines and its status "<path>    ".
  virtual void FileLanded(const ExportedFile& /*file*/) {}
  // After each checked entry is handed over to be made: `exported` entries
  // handed over (each is built on a worker and reaches FileLanded once it is
  // on the disk, a moment later), the entries from `next_index` on not
  // reached yet. The window shows "N из M" from it.
  virtual void ShowProgress(int /*exported*/, int /*next_index*/) {}
  // Asked after EntryReached: true ends the run there; the entries handed
  // over before it still land, and the final count is of the files written.
  virtual bool StopRequested() { return false; }
};

}  // namespace karvel
