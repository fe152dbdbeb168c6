// ertkit.exe starts here: the arguments arrive as UTF-16 and go on as UTF-8,
// standard output carries bytes unchanged (no CR before LF, so that `cat`
// writes a stream as it is and every line is the same as on other systems),
// and a console shows that UTF-8 as Cyrillic.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/ertkit/commands.h"

namespace {

UINT console_code_page = 0;

void RestoreConsole() {
  if (console_code_page != 0) SetConsoleOutputCP(console_code_page);
}

// Ctrl+C and the like end the process without the exit handlers: the code
// page goes back first, then the system's own handling ends the run.
BOOL WINAPI RestoreOnInterrupt(DWORD) {
  RestoreConsole();
  return FALSE;
}

std::string Utf8(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();  // the terminating zero
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The console's code page belongs to the user's session: set for this
  // run only.
  console_code_page = GetConsoleOutputCP();
  if (console_code_page != 0 && console_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(RestoreConsole);
    SetConsoleCtrlHandler(RestoreOnInterrupt, TRUE);
  } else {
    console_code_page = 0;
  }
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Utf8(argv[i]));
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return ertkit::Main(argc, pointers.data());
}
