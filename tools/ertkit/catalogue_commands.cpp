// ertkit list / export: Karvel's catalogue build and export run without a
// window. The views print what the window would show.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "container/text.h"
#include "container/utf8_path.h"
#include "exporter/core/catalogue.h"
#include "exporter/core/entry_fields.h"
#include "exporter/core/export.h"
#include "tools/ertkit/commands.h"

namespace ertkit {
namespace {

void PrintLine(const std::string& utf8) {
  std::fputs(utf8.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Collects what the window's list and caption would hold.
class CollectingCatalogue : public karvel::CatalogueView {
 public:
  void ClearList() override { entries.clear(); }
  void AppendEntry(const std::string& entry_cp1251) override { entries.push_back(entry_cp1251); }
  void SetCaption(const std::string& caption_utf8) override { caption = caption_utf8; }
  void ShowNotice(const std::string& text_utf8) override { notice = text_utf8; }
  void CheckAll() override {}

  std::string caption = " Karvel";  // the window's caption before any build
  std::string notice;
  std::vector<std::string> entries;  // Windows-1251
};

// Every entry checked, or only those whose id is listed.
class PrintingExport : public karvel::ExportView {
 public:
  PrintingExport(const std::vector<std::string>& entries, const std::vector<bool>& checked,
                 bool pictures)
      : entries_(entries), checked_(checked), pictures_(pictures) {}

  int EntryCount() override { return static_cast<int>(entries_.size()); }
  std::string EntryText(int index) override { return entries_[index]; }
  void ProcessEvents() override {}
  bool IsChecked(int index) override { return checked_[index]; }
  bool PicturesOn() override { return pictures_; }
  void SetStatus(const std::string& utf8) override { PrintLine(utf8); }
  void AppendLog(const std::string& utf8) override { PrintLine(utf8); }

 private:
  const std::vector<std::string>& entries_;
  const std::vector<bool>& checked_;
  bool pictures_;
};

int Usage(const char* usage) {
  std::fprintf(stderr, "usage: ertkit %s\n", usage);
  return 2;
}

std::set<std::string> SplitIds(const std::string& list) {
  std::set<std::string> ids;
  std::stringstream in(list);
  std::string id;
  while (std::getline(in, id, ',')) {
    if (!id.empty()) ids.insert(id);
  }
  return ids;
}

}  // namespace

int List(const Args& args) {
  if (args.size() != 1) return Usage("list MD");
  karvel::WorkingState state;
  CollectingCatalogue view;
  karvel::CatalogueOptions options;  // only reads: no OutExtForms, no staged pictures
  options.create_export_dir = false;
  options.stage_pictures = false;
  karvel::BuildCatalogue(state, container::PathFromUtf8(args[0]), view, options);
  PrintLine(view.caption);
  if (!view.notice.empty()) PrintLine(view.notice);
  for (const std::string& entry : view.entries) PrintLine(container::Cp1251ToUtf8(entry));
  return 0;
}

int Export(const Args& args) {
  constexpr const char* kUsage = "export MD [--out DIR] [--pictures] [--only ID,...]";
  std::string md_file;
  std::filesystem::path out_dir;
  bool pictures = false;
  bool only = false;
  std::set<std::string> only_ids;  // UTF-8, as typed
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--pictures") {
      pictures = true;
    } else if (args[i] == "--out" && i + 1 < args.size()) {
      out_dir = container::PathFromUtf8(args[++i]);
    } else if (args[i] == "--only" && i + 1 < args.size()) {
      only = true;
      for (const std::string& id : SplitIds(args[++i])) only_ids.insert(id);
    } else if (md_file.empty() && !args[i].starts_with("--")) {
      md_file = args[i];
    } else {
      return Usage(kUsage);
    }
  }
  if (md_file.empty()) return Usage(kUsage);

  karvel::WorkingState state;
  try {
    CollectingCatalogue catalogue;
    karvel::BuildCatalogue(state, container::PathFromUtf8(md_file), catalogue,
                           karvel::CatalogueOptions{}, out_dir);
    if (!catalogue.notice.empty()) PrintLine(catalogue.notice);

    std::vector<bool> checked;
    std::set<std::string> unknown = only_ids;
    for (const std::string& entry : catalogue.entries) {
      const std::string id = container::Cp1251ToUtf8(karvel::EntryFieldsOf(entry).id);
      checked.push_back(!only || only_ids.count(id) > 0);
      unknown.erase(id);
    }
    if (!unknown.empty()) {
      std::fprintf(stderr, "ertkit export: %s: no entry with the id %s\n", md_file.c_str(),
                   unknown.begin()->c_str());
      karvel::CloseWorkingState(state);
      return 2;
    }
    PrintingExport view(catalogue.entries, checked, pictures);
    karvel::ExportRun(state, view);
  } catch (...) {
    karvel::CloseWorkingState(state);  // the staged pictures go, as at the window's close
    throw;
  }
  karvel::CloseWorkingState(state);
  return 0;
}

}  // namespace ertkit
