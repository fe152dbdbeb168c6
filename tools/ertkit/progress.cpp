#include "tools/ertkit/progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace ertkit {
namespace {

size_t TerminalWidth() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
  }
#else
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return 80;
}

// A terminal that takes the line's escape sequences; on Windows a console,
// once it has been told to take them.
bool OnTerminal() {
#ifdef _WIN32
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return GetConsoleMode(console, &mode) &&
         SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#else
  return ::isatty(STDERR_FILENO) == 1;
#endif
}

// The last `width` characters of a UTF-8 text (a long path keeps its end,
// which names the file).
std::string Tail(const std::string& text, size_t width) {
  size_t characters = 0;
  for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters <= width) return text;
  size_t skip = characters - width + 1, at = 0;
  while (at < text.size() && skip > 0) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    --skip;
  }
  return "…" + text.substr(at);
}

}  // namespace

Progress::Progress() : enabled_(OnTerminal()) {}

void Progress::Show(int done, int found, const std::string& current) {
  if (!enabled_) return;
  const std::string head = std::to_string(done) + "/" + std::to_string(found) + "  ";
  const size_t width = TerminalWidth();
  const size_t room = width > head.size() + 2 ? width - head.size() - 1 : 1;
  const std::string line = "\r" + head + Tail(current, room) + "\x1b[K";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Clear() {
  if (!enabled_ || !shown_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace ertkit
