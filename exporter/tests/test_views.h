// Views that record what the core shows, for the core's tests.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "exporter/core/catalogue.h"
#include "exporter/core/export.h"

namespace karvel::testing {

class RecordingCatalogue : public CatalogueView {
 public:
  void ClearList() override { entries.clear(); }
  void AppendEntry(const std::string& entry_cp1251) override { entries.push_back(entry_cp1251); }
  void SetCaption(const std::string& caption_utf8) override { caption = caption_utf8; }
  void ShowNotice(const std::string& text_utf8) override { notices.push_back(text_utf8); }
  void CheckAll() override { ++check_all; }

  std::vector<std::string> entries;  // Windows-1251
  std::string caption = " Karvel";
  std::vector<std::string> notices;
  int check_all = 0;
};

class RecordingExport : public ExportView {
 public:
  int EntryCount() override { return static_cast<int>(entries.size()); }
  std::string EntryText(int index) override { return entries[index]; }
  void EntryReached(int /*index*/) override {
    if (on_events) on_events(events);
    ++events;
  }
  bool IsChecked(int index) override { return checked.empty() || checked[index]; }
  bool PicturesOn() override { return pictures; }
  void SetStatus(const std::string& utf8) override {
    statuses.push_back(utf8);
    calls.push_back("status " + utf8);
  }
  void AppendLog(const std::string& utf8) override { log.push_back(utf8); }
  void FileLanded(const ExportedFile& file) override {
    landed.push_back(file);
    calls.push_back("landed " + std::to_string(file.index));
  }
  void ShowProgress(int exported, int next_index) override {
    progress.emplace_back(exported, next_index);
  }
  bool StopRequested() override { return stop; }

  std::vector<std::string> entries;  // Windows-1251
  std::vector<bool> checked;         // empty: all checked
  bool pictures = false;
  std::function<void(int)> on_events;  // runs in EntryReached with its call number
  int events = 0;
  std::vector<std::string> statuses;
  std::vector<std::string> log;
  std::vector<std::pair<int, int>> progress;  // (exported, next index) after each file
  bool stop = false;                          // on_events may set it
  std::vector<ExportedFile> landed;           // each file once it is on the disk
  std::vector<std::string> calls;             // "landed <index>" and "status <text>", in order
};

}  // namespace karvel::testing
