// What both windows' export views share: "N из M" from the marks as they are
// now, and the marks and option the run reads while the user changes them.
#include "exporter/core/window_export_view.h"

#include <gtest/gtest.h>

#include "exporter/core/window_texts.h"

namespace {

using karvel::ExportInputs;
using karvel::PlannedFiles;
using karvel::WindowExportView;

TEST(WindowExportViewTest, PlannedFilesCountTheMarksNotReachedYet) {
  const struct {
    int exported, next_index;
    std::vector<char> checked;
    int planned;
  } cases[] = {
      {0, 0, {1, 0, 1, 1}, 3},  // at the start: every checked entry
      {1, 2, {1, 0, 1, 1}, 3},  // one written, two checked ahead
      {1, 2, {1, 0, 0, 0}, 1},  // unchecked ahead since: only what is written
      {2, 4, {1, 0, 1, 1}, 2},  // past the end
      {0, 0, {}, 0},            // an empty list
      {0, -1, {1, 1}, 2},       // no entry reached yet
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlannedFiles(c.exported, c.next_index, c.checked), c.planned)
        << c.exported << " " << c.next_index;
  }
  EXPECT_EQ(karvel::ProgressText(3, 7), "3 из 7");
}

TEST(WindowExportViewTest, ReadsTheMarksAndTheOptionAsTheWindowChangesThem) {
  ExportInputs inputs;
  inputs.checked = {1, 0};
  std::atomic<bool> stop{false};
  ui_common::UpdateBatch shown([] {});
  std::vector<int> reached;
  WindowExportView view({"a", "b"}, inputs, stop, shown,
                        [&](int index) { reached.push_back(index); });
  EXPECT_EQ(view.EntryCount(), 2);
  EXPECT_TRUE(view.IsChecked(0));
  EXPECT_FALSE(view.IsChecked(1));
  inputs.SetChecked(0, false);
  inputs.SetChecked(1, true);
  inputs.SetChecked(5, true);  // no such entry: ignored
  inputs.pictures = true;
  EXPECT_FALSE(view.IsChecked(0));
  EXPECT_TRUE(view.IsChecked(1));
  EXPECT_FALSE(view.IsChecked(2));
  EXPECT_TRUE(view.PicturesOn());
  view.EntryReached(1);
  EXPECT_EQ(reached, std::vector<int>{1});
  stop = true;
  EXPECT_TRUE(view.StopRequested());
  view.SetStatus("s");
  view.AppendLog("l");
  view.ShowProgress(1, 2);
  const ui_common::UpdateBatch::Taken taken = shown.Take();
  EXPECT_EQ(taken.status, "s");
  EXPECT_EQ(taken.lines, std::vector<std::string>{"l"});
  EXPECT_EQ(taken.progress, std::pair(1, 2));
}

}  // namespace
