// The status text of a window's bottom panel, a window class of its own
// ("ErtStatusLine", named in the .rc files): its window text is the whole
// text (so WM_GETTEXT gives it whole), drawn right-aligned and, when too
// long for its width, elided in the middle (a path keeps its drive and its
// file name), with the whole text in its tooltip. Its background is the
// parent's (WM_CTLCOLORSTATIC).
#pragma once

#include <windows.h>

#include <string>

namespace ui_common {

inline constexpr wchar_t kStatusLineClass[] = L"ErtStatusLine";

// Registers the class; once per program, before the window is made.
void RegisterStatusLine();

// What fits in `width` pixels in the font selected into dc: the text, or
// its start and end around "…".
std::wstring ElideMiddle(HDC dc, const std::wstring& text, int width);

}  // namespace ui_common
