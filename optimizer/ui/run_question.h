// The Qt window's box for the question Ostrina asks once the files of a run
// are listed, before the first of them is rewritten: go on or not, and
// whether to keep copies of the originals. Its texts and the answer are the
// core's (optimizer/core/window_texts.h, window_run_view.h), which the
// Windows window shares.
#pragma once

#include <QString>

#include "optimizer/core/window_run_view.h"

class QWidget;

namespace ostrina {

// A modal question box over parent: Да (the default: Enter) and Нет (Esc),
// and the check box (Alt+К), off.
RunAnswer AskRunQuestion(QWidget* parent, const QString& text);

}  // namespace ostrina
