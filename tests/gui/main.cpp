// GoogleTest main for the window tests: one QApplication for all of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ui_common/application.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // As both programs start: Russian Qt texts, no settings kept.
  ui_common::SetUpApplication(QStringLiteral("gui_tests"));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
