// The steps both windows take once a run's files are listed: the question,
// the folder for the copies and its check, in that order; and the answer
// handed to the waiting run.
#include "optimizer/core/window_run_view.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/scratch_dir.h"

namespace {

using ostrina::AskToGo;
using ostrina::ErrorTexts;
using ostrina::GoAnswer;
using ostrina::GoDialogs;
using ostrina::RunAnswer;
using ostrina::RunGo;

// Each row feeds AskToGo canned answers and counts the dialogs it opens, so a step that is skipped
// or taken out of turn shows up as a wrong count.
TEST(WindowRunViewTest, AsksTheQuestionThenTheFolderForTheCopies) {
  ert_test::ScratchDir scratch;
  const std::string tree = (scratch / "tree").string() + "/";
  const std::string inside = (scratch / "tree" / "copies").string();
  const std::string outside = (scratch / "copies").string();
  // The "no" row also asks for copies, {false, true}, yet expects 0 choices: a refusal wins before
  // the folder dialog is reached.
  const struct {
    const char* name;
    bool stopped;
    RunAnswer answer;
    std::string backup;  // what the folder dialog gives
    bool go;
    int questions, choices, errors;
  } cases[] = {
      {"stopped before", true, {true, false}, "", false, 0, 0, 0},
      {"no", false, {false, true}, "", false, 1, 0, 0},
      {"yes", false, {true, false}, "", true, 1, 0, 0},
      {"copies, cancelled", false, {true, true}, "", false, 1, 1, 0},
      {"copies inside the tree", false, {true, true}, inside, false, 1, 1, 1},
      {"copies elsewhere", false, {true, true}, outside, true, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int questions = 0, choices = 0;
    std::vector<ErrorTexts> errors;
    std::string asked;
    GoDialogs dialogs;
    dialogs.question = [&](const std::string& text) {
      ++questions;
      asked = text;
      return c.answer;
    };
    dialogs.choose_backup = [&] {
      ++choices;
      return c.backup;
    };
    dialogs.error = [&](const ErrorTexts& error) { errors.push_back(error); };
    // Set before the call, so the "stopped before" row must return without opening even the
    // question.
    const std::atomic<bool> stop{c.stopped};
    const RunGo go = AskToGo(3, tree, dialogs, stop);
    EXPECT_EQ(go.go, c.go);
    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(choices, c.choices);
    // ASSERT, because errors[0] is read below and an empty vector there would be undefined
    // behaviour.
    ASSERT_EQ(static_cast<int>(errors.size()), c.errors);
    if (c.questions) {
      EXPECT_EQ(asked, "Найдено 3 файлов в " + (scratch / "tree").string() + ". Оптимизировать?");
    }
    if (c.errors) {
      EXPECT_EQ(errors[0].message,
                "Папка для копий " + inside + " лежит внутри " + tree + ": выберите папку вне её.");
    }
    // A refused run carries no folder: the "inside" row did choose one, but its backup must come
    // back empty.
    EXPECT_EQ(go.backup.string(), c.go ? c.backup : std::string());
  }
}

TEST(WindowRunViewTest, TheRunWaitsForTheAnswerOrTheStop) {
  GoAnswer answer;
  std::atomic<bool> stop{false};
  // Only backup is filled in; the check of got.go below relies on go being true from the start.
  RunGo given;
  given.backup = "/copies";
  // Give may run before or after Wait begins, and the answer must arrive either way.
  std::thread window([&] { answer.Give(given); });
  const RunGo got = answer.Wait(stop);
  window.join();
  EXPECT_TRUE(got.go);
  EXPECT_EQ(got.backup, "/copies");
  // A stop while waiting (the window closed) is a no.
  answer.Reset();
  // Only the flag changes and nothing calls Give, so Wait has to notice the stop by itself.
  std::thread closing([&] { stop = true; });
  EXPECT_FALSE(answer.Wait(stop).go);
  closing.join();
}

}  // namespace
