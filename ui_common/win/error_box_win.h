// The error box of both Windows programs: the plain words, and the details
// behind "Показать подробности...". Modal over its owner.
#pragma once

#include <windows.h>

#include <string>

namespace ui_common {

void ShowErrorBox(HWND owner, const std::string& title_utf8, const std::string& message_utf8,
                  const std::string& details_utf8);
// A notice with OK.
void ShowNoticeBox(HWND owner, const std::string& title_utf8, const std::string& text_utf8);

}  // namespace ui_common
