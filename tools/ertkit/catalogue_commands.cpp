// ertkit list / export: Karvel's catalogue build and export run without a
// window. The views print what the window would show.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "container/text.h"
#include "container/utf8_path.h"
#include "exporter/core/catalogue.h"
#include "exporter/core/entry_fields.h"
#include "exporter/core/export.h"
#include "tools/ertkit/command_line.h"
#include "tools/ertkit/commands.h"
#include "tools/ertkit/json.h"
#include "tools/ertkit/progress.h"
#include "tools/ertkit/report_facts.h"

namespace ertkit {
namespace {

// The flush lets a program reading the output through a pipe see each line as it comes.
void PrintLine(const std::string& utf8) {
  std::fputs(utf8.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Collects what the window's list and caption would hold.
class CollectingCatalogue : public karvel::CatalogueView {
 public:
  // Export passes one view to two builds, so the entries of the first must go before the second
  // adds its own; a notice stays until another replaces it.
  void ClearList() override { entries.clear(); }
  void AppendEntry(const std::string& entry_cp1251) override { entries.push_back(entry_cp1251); }
  void SetCaption(const std::string& caption_utf8) override { caption = caption_utf8; }
  void ShowNotice(const std::string& text_utf8) override { notice = text_utf8; }
  // Checks are not kept here: Export works them out itself from --only.
  void CheckAll() override {}

  std::string caption = " Karvel";  // the window's caption before any build
  std::string notice;
  std::vector<std::string> entries;  // Windows-1251
};

// Every entry checked, or only those whose id is listed. Prints the status
// texts, or with json keeps the files as they land for the document.
class PrintingExport : public karvel::ExportView {
 public:
  // entries and checked are held by reference and read during the run, so both must outlive this
  // object and stay in step: an index means the same entry in each.
  PrintingExport(const std::vector<std::string>& entries, const std::vector<bool>& checked,
                 bool pictures, bool json)
      : entries_(entries), checked_(checked), pictures_(pictures), json_(json) {
    // Each true adds 1: checks of true, false, true give 2 entries to export.
    for (bool on : checked_) to_export_ += on;
  }

  int EntryCount() override { return static_cast<int>(entries_.size()); }
  std::string EntryText(int index) override { return entries_[index]; }
  // The export reads the check of each entry just before it takes it.
  bool IsChecked(int index) override {
    // Only a checked entry becomes the current one, so the progress names the entry about to be
    // exported while the count still shows those done.
    if (checked_[index]) {
      current_ = container::Cp1251ToUtf8(entries_[index]);
      progress_.Show(exported_, to_export_, current_);
    }
    return checked_[index];
  }
  // The count done is that of the files made; each file comes to FileLanded
  // once its group has landed.
  void ShowProgress(int exported, int /*next_index*/) override {
    exported_ = exported;
    progress_.Show(exported_, to_export_, current_);
  }
  bool PicturesOn() override { return pictures_; }
  void FileLanded(const karvel::ExportedFile& file) override { written.push_back(file); }
  // "<path>    " after each file, "Выгружено N ..." at the end.
  void SetStatus(const std::string& utf8) override {
    // The progress is cleared first so the status text does not run into it. With json the text is
    // dropped, because stdout must hold the JSON document alone.
    progress_.Clear();
    if (!json_) PrintLine(utf8);
  }
  void AppendLog(const std::string& utf8) override {
    progress_.Clear();
    if (!json_) PrintLine(utf8);
  }

  std::vector<karvel::ExportedFile> written;  // in export order

 private:
  Progress progress_;
  const std::vector<std::string>& entries_;
  const std::vector<bool>& checked_;
  bool pictures_;
  bool json_;
  int to_export_ = 0;
  int exported_ = 0;
  std::string current_;
};

const char* KindOf(const karvel::EntryFields& fields) {
  return fields.is_report ? "report" : "processing";
}

Json EntryJson(const std::string& entry_cp1251) {
  const karvel::EntryFields fields = karvel::EntryFieldsOf(entry_cp1251);
  return Json()
      .Set("id", container::Cp1251ToUtf8(fields.id))
      .Set("name", container::Cp1251ToUtf8(fields.name))
      .Set("kind", KindOf(fields))
      .Set("text", container::Cp1251ToUtf8(entry_cp1251));
}

// One exported file: the entry, the file and what its metadata stream is.
Json ExportedFileJson(const karvel::ExportedFile& exported, int64_t* bytes) {
  Json file = EntryJson(exported.entry_cp1251);
  file.Set("path", exported.path.string());
  file.Set("size", Json(exported.bytes));
  *bytes += static_cast<int64_t>(exported.bytes);
  // Read back from the file at its path, not taken from the export's own data, so the facts
  // describe what really landed.
  const std::optional<ReportFacts> facts = ReadReportFacts(exported.path);
  if (!facts) {
    // A file whose facts cannot be read still gets the three keys, with empty values, so each
    // file's object has the same shape.
    file.Set("metadata", Json()).Set("binding", Json()).Set("configuration", Json());
    return file;
  }
  file.Set("metadata", facts->built_in_metadata ? "built-in" : "full");
  file.Set("binding", BindingJson(*facts));
  file.Set("configuration", Json::OrNull(facts->configuration));
  return file;
}

void PrintJson(const Json& json) {
  const std::string text = json.Dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// "17, 19" -> {17, 19}; false for a list with an empty id ("17,,19", "17,").
bool SplitIds(const std::string& list, std::set<std::string>& ids) {
  size_t start = 0;
  for (;;) {
    // The end of the list acts as a last comma. For "17, 19" the first pass has its comma at 2 and
    // takes "17"; the second starts at 3, skips the space and takes "19" from 4 to 5.
    const size_t comma = std::min(list.find(',', start), list.size());
    const size_t first = list.find_first_not_of(" \t", start);
    const size_t last = list.find_last_not_of(" \t", comma == 0 ? 0 : comma - 1);
    // In "17,,19" the second pass finds first at 3, the comma itself, and in "17," it finds
    // nothing; both mean an empty id. Ids taken before that stay in the set, so a caller must not
    // use it after false.
    if (first >= comma || last == std::string::npos || last < first) return false;
    ids.insert(list.substr(first, last - first + 1));
    if (comma == list.size()) return true;
    start = comma + 1;
  }
}

}  // namespace

int List(const Args& args) {
  const CommandLine line = ParseCommandLine("list", args, 1, 1);
  if (line.exit) return *line.exit;
  const std::string& md_file = line.operands[0];
  const bool json = line.Has("--json");
  karvel::WorkingState state;
  CollectingCatalogue view;
  karvel::CatalogueOptions options;  // only reads: no OutExtForms, no staged pictures
  options.create_export_dir = false;
  options.stage_pictures = false;
  karvel::BuildCatalogue(state, container::PathFromUtf8(md_file), view, options);
  if (!json) {
    PrintLine(view.caption);
    if (!view.notice.empty()) PrintLine(view.notice);
    for (const std::string& entry : view.entries) PrintLine(container::Cp1251ToUtf8(entry));
    return 0;
  }
  Json entries = Json::Array{};
  int reports = 0;
  for (const std::string& entry : view.entries) {
    entries.Push(EntryJson(entry));
    reports += karvel::EntryFieldsOf(entry).is_report;
  }
  // Only reports are counted; the processings are the rest: 5 entries with 2 reports give 3.
  const int count = static_cast<int>(view.entries.size());
  PrintJson(
      JsonDocument("list")
          .Set("file", md_file)
          .Set("configuration", Json::OrNull(ConfigurationOfMd(container::PathFromUtf8(md_file))))
          .Set("caption", view.caption)
          .Set("notice", view.notice.empty() ? Json() : Json(view.notice))
          .Set("entries", std::move(entries))
          .Set("totals", Json()
                             .Set("entries", count)
                             .Set("reports", reports)
                             .Set("processings", count - reports)));
  return 0;
}

int Export(const Args& args) {
  const CommandLine line = ParseCommandLine("export", args, 1, 1);
  if (line.exit) return *line.exit;
  const std::string& md_file = line.operands[0];
  // Without --out the path is empty; both builds get the same one, and the document reports the
  // folder from state.ExportDir.
  const std::filesystem::path out_dir = container::PathFromUtf8(line.Value("--out").value_or(""));
  const bool pictures = line.Has("--pictures");
  const bool json = line.Has("--json");
  const bool only = line.Has("--only");
  std::set<std::string> only_ids;  // UTF-8, as typed
  // --only may be repeated: the lists go into one set, so an id named twice counts once.
  for (const std::string& list : line.Values("--only")) {
    if (!SplitIds(list, only_ids)) {
      return WrongUse("export", "--only \"" + list + "\": an empty id in the list");
    }
  }

  karvel::WorkingState state;
  CollectingCatalogue catalogue;
  std::vector<bool> checked;
  // Stays empty until the entries and checks are complete, so a failure before the export gives no
  // files. It lives outside the try block so that files landed before a later failure can still be
  // listed.
  std::optional<PrintingExport> view;
  std::string failure;
  try {
    // A catalogue that only reads comes first: an MD that cannot be read or
    // a wrong id leaves no export folder and no staged pictures behind.
    karvel::CatalogueOptions reading;
    reading.create_export_dir = false;
    reading.stage_pictures = false;
    karvel::BuildCatalogue(state, container::PathFromUtf8(md_file), catalogue, reading, out_dir);
    // Starts with the ids asked for and strikes out those found; what is left has no entry. The
    // message names only the first in string order, where "10" comes before "9".
    std::set<std::string> unknown = only_ids;
    for (const std::string& entry : catalogue.entries) {
      unknown.erase(container::Cp1251ToUtf8(karvel::EntryFieldsOf(entry).id));
    }
    if (!unknown.empty()) {
      std::fprintf(stderr, "ertkit export: %s: no entry with the id %s\n", md_file.c_str(),
                   unknown.begin()->c_str());
      // The early return does not reach the Close after the try block.
      state.Close();
      return kExitUsage;
    }
    // The same build again with the default options, now that the ids are known to exist; the
    // export works on the state it leaves.
    karvel::BuildCatalogue(state, container::PathFromUtf8(md_file), catalogue,
                           karvel::CatalogueOptions{}, out_dir);
    if (!catalogue.notice.empty() && !json) PrintLine(catalogue.notice);
    for (const std::string& entry : catalogue.entries) {
      const std::string id = container::Cp1251ToUtf8(karvel::EntryFieldsOf(entry).id);
      // One flag per entry in catalogue order. Entries 7, 8 and 9 with --only 8 give false, true,
      // false; without --only each is true.
      checked.push_back(!only || only_ids.count(id) > 0);
    }
    view.emplace(catalogue.entries, checked, pictures, json);
    karvel::ExportRun(state, *view);
  } catch (const std::exception& error) {
    state.Close();  // the staged pictures go, as at the window's close
    // Without json the error goes on to the caller. With json it is kept, so the document still
    // comes out with the files made so far and the error text.
    if (!json) throw;
    failure = error.what();
    std::fprintf(stderr, "ertkit export: %s\n", failure.c_str());
  }
  state.Close();
  if (!json) return kExitDone;

  Json files = Json::Array{};
  int64_t bytes = 0;
  int full = 0, built_in = 0;
  const size_t count = view ? view->written.size() : 0;
  for (size_t i = 0; i < count; ++i) {
    Json file = ExportedFileJson(view->written[i], &bytes);
    // A file without facts matches neither text, so the two totals can add up to less than the
    // number of files.
    full += file.Get("metadata") == Json("full");
    built_in += file.Get("metadata") == Json("built-in");
    files.Push(std::move(file));
  }
  PrintJson(
      JsonDocument("export")
          .Set("file", md_file)
          .Set("out", state.ExportDir.string())
          .Set("pictures", pictures)
          .Set("configuration", Json::OrNull(ConfigurationOfMd(container::PathFromUtf8(md_file))))
          .Set("notice", catalogue.notice.empty() ? Json() : Json(catalogue.notice))
          .Set("files", std::move(files))
          .Set("totals", Json()
                             .Set("files", static_cast<int>(count))
                             .Set("bytes", bytes)
                             .Set("full_metadata", full)
                             .Set("built_in_metadata", built_in))
          .Set("error", failure.empty() ? Json() : Json(failure)));
  // A failed run prints a whole document too, so the exit status has to tell it apart.
  return failure.empty() ? kExitDone : kExitStopped;
}

}  // namespace ertkit
