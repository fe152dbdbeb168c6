// The window tests' driver: starts a program of ours under Wine, finds its
// window, reads its controls and acts on them as a user would, and prints
// what it sees, one UTF-8 line per answer:
//   window_driver.exe STEP... where each STEP is one argument, "verb:args"
//   start:EXE[|ARG]        start the program, wait for its window (30 s)
//   caption                "caption: <text>"
//   items                  "item: [x] <text>" / "item: [ ] <text>", in order
//   count                  "count: <n>"
//   text:ID                "text ID: <text>" (lines of an edit box: "line ID: ...")
//   wait-count:N           until the list holds N items (30 s)
//   wait-text:ID:TEXT      until control ID's text contains TEXT (120 s)
//   wait-progress:N        until "N из M" shows a count of N or more (120 s)
//   click:ID               a click on the button with that id (a posted command)
//   check:ID:0|1           the check box's mark
//   mark:INDEX:0|1         a list item's check mark
//   key:VK                 a key pressed in the window (Esc: 27)
//   keys:ctrl+shift+VK     the keys typed as a user types them (SendInput), the
//                          window brought to the front first; ctrl, shift optional
//   dialog                 until a box over the window is shown (30 s):
//                          "dialog: <title>", then per control "control ID:
//                          <class>" and "dialog ID: <text>" when it has one
//   dialog-click:ID        a click on the box's button ID, then until the box is gone
//   dialog-press:ID        a click on the box's button ID, the box staying
//   dialog-type:ID:TEXT    TEXT into the box's edit field ID (a combo box's edit)
//   close                  the window's close button
//   wait-exit              until the program ends (60 s): "exit: <code>"
//   resize:W:H             the window's outer size, in pixels
//   rects                  "rect ID: LEFT TOP RIGHT BOTTOM" per visible control,
//                          in the window's client coordinates, then
//                          "client: WIDTH HEIGHT"
//   tooltip:ID             "tooltip ID: <text>", the hint the control shows
//   resources:EXE          what the program file carries: "icon: <sizes>",
//                          "version: <a.b.c.d>", "manifest: <line>" per line
//   taborder               "tab: ID" for each control Tab reaches, from the first on
//   responsive             "responsive: yes" when the window answers a message
//                          within half a second (its thread is not busy), else "no"
//   sleep:MS
//   signal:FILE            FILE made, holding the window's place on the screen
//                          as WxH+X+Y, then until it is gone again (120 s): a
//                          screenshot script takes its picture meanwhile
// A step that times out prints "timeout: <step>" and the driver ends with 1.
#include <windows.h>
// After <windows.h>, which it builds on.
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

PROCESS_INFORMATION program{};
HWND window = nullptr;

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

void Print(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

std::wstring Text(HWND control) {
  std::vector<wchar_t> buffer(1 << 20);
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXT, buffer.size(),
                           reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG, 10000,
                           &copied)) {
    return {};
  }
  return std::wstring(buffer.data(), copied);
}

// A visible top-level window of the program: its main window (no owner) or
// a box over it (owned).
HWND FindOwnWindow(bool owned) {
  struct Search {
    bool owned;
    HWND found;
  } search{owned, nullptr};
  EnumWindows(
      [](HWND candidate, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD pid = 0;
        GetWindowThreadProcessId(candidate, &pid);
        if (pid != program.dwProcessId || !IsWindowVisible(candidate)) return TRUE;
        const bool has_owner = GetWindow(candidate, GW_OWNER) != nullptr;
        wchar_t name[64] = {};
        GetClassNameW(candidate, name, 64);
        if (std::wstring(name) != L"#32770" || has_owner != s->owned) return TRUE;
        s->found = candidate;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

template <typename Done>
bool WaitFor(int milliseconds, Done done) {
  for (int waited = 0; waited <= milliseconds; waited += 50) {
    if (done()) return true;
    Sleep(50);
  }
  return false;
}

// The program's memory for a message that takes a pointer.
class Remote {
 public:
  explicit Remote(size_t size) : size_(size) {
    address_ =
        VirtualAllocEx(program.hProcess, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~Remote() {
    if (address_) VirtualFreeEx(program.hProcess, address_, 0, MEM_RELEASE);
  }
  void* Address() const { return address_; }
  void Write(const void* data, size_t size, size_t offset = 0) {
    SIZE_T done = 0;
    WriteProcessMemory(program.hProcess, static_cast<char*>(address_) + offset, data, size, &done);
  }
  void Read(void* data, size_t size, size_t offset = 0) {
    SIZE_T done = 0;
    ReadProcessMemory(program.hProcess, static_cast<char*>(address_) + offset, data, size, &done);
  }

 private:
  size_t size_;
  void* address_ = nullptr;
};

HWND List() { return GetDlgItem(window, 1001); }  // IDC_CHLB

int ItemCount() { return static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)); }

std::wstring ItemText(int index) {
  constexpr size_t kChars = 4096;
  Remote memory(sizeof(LVITEMW) + kChars * sizeof(wchar_t));
  LVITEMW item{};
  item.iSubItem = 0;
  item.cchTextMax = kChars;
  item.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(memory.Address()) + sizeof(LVITEMW));
  memory.Write(&item, sizeof(item));
  const auto length =
      SendMessageW(List(), LVM_GETITEMTEXTW, index, reinterpret_cast<LPARAM>(memory.Address()));
  std::wstring text(static_cast<size_t>(length), L'\0');
  if (length > 0) memory.Read(text.data(), text.size() * sizeof(wchar_t), sizeof(LVITEMW));
  return text;
}

bool ItemChecked(int index) {
  const auto state = SendMessageW(List(), LVM_GETITEMSTATE, index, LVIS_STATEIMAGEMASK);
  return ((state & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

void SetItemChecked(int index, bool on) {
  Remote memory(sizeof(LVITEMW));
  LVITEMW item{};
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
  memory.Write(&item, sizeof(item));
  SendMessageW(List(), LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(memory.Address()));
}

void PrintLines(const std::string& prefix, const std::wstring& text) {
  std::string all = Utf8(text);
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Print(prefix + line);
    start = end + 1;
  }
}

void Click(HWND owner, int id) {
  PostMessageW(owner, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(owner, id)));
}

// The first count of an "N из M" text, or -1.
int ProgressCount() {
  const std::string text =
      Utf8(Text(GetDlgItem(window, 1010)).empty() ? Text(GetDlgItem(window, 1005))
                                                  : Text(GetDlgItem(window, 1010)));
  if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
  return std::atoi(text.c_str());
}

// The tooltip texts the window's tooltip controls hold for `tool`.
std::wstring TooltipOf(HWND tool) {
  struct Search {
    HWND tool;
    std::wstring text;
  } search{tool, {}};
  EnumWindows(
      [](HWND candidate, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD pid = 0;
        GetWindowThreadProcessId(candidate, &pid);
        wchar_t name[64] = {};
        GetClassNameW(candidate, name, 64);
        if (pid != program.dwProcessId || std::wstring(name) != TOOLTIPS_CLASSW) return TRUE;
        constexpr size_t kChars = 1024;
        Remote memory(sizeof(TOOLINFOW) + kChars * sizeof(wchar_t));
        TOOLINFOW info{};
        info.cbSize = sizeof(info);
        info.hwnd = GetParent(s->tool);
        info.uId = reinterpret_cast<UINT_PTR>(s->tool);
        info.lpszText =
            reinterpret_cast<wchar_t*>(static_cast<char*>(memory.Address()) + sizeof(TOOLINFOW));
        memory.Write(&info, sizeof(info));
        const wchar_t none = L'\0';
        memory.Write(&none, sizeof(none), sizeof(TOOLINFOW));
        SendMessageW(candidate, TTM_GETTEXTW, kChars, reinterpret_cast<LPARAM>(memory.Address()));
        std::vector<wchar_t> text(kChars, L'\0');
        memory.Read(text.data(), (kChars - 1) * sizeof(wchar_t), sizeof(TOOLINFOW));
        if (text[0] == L'\0') return TRUE;
        s->text = text.data();
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.text;
}

void PrintResources(const std::wstring& file) {
  HMODULE module = LoadLibraryExW(file.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) {
    Print("error: cannot load " + Utf8(file));
    return;
  }
  // The icon group 1: a header of 6 bytes, then 14 bytes per image.
  if (HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14))) {
    const auto* bytes =
        static_cast<const unsigned char*>(LockResource(LoadResource(module, group)));
    const int count = bytes[4] | (bytes[5] << 8);
    std::string sizes;
    for (int i = 0; i < count; ++i) {
      const int width = bytes[6 + 14 * i];
      sizes += (sizes.empty() ? "" : " ") + std::to_string(width == 0 ? 256 : width);
    }
    Print("icon: " + sizes);
  }
  if (HRSRC version = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16))) {
    const void* data = LockResource(LoadResource(module, version));
    // VS_VERSIONINFO: its fixed part follows the key "VS_VERSION_INFO".
    const auto* words = static_cast<const unsigned char*>(data);
    const DWORD size = SizeofResource(module, version);
    for (DWORD at = 0; at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
      const auto* fixed = reinterpret_cast<const VS_FIXEDFILEINFO*>(words + at);
      if (fixed->dwSignature == 0xFEEF04BD) {
        Print("version: " + std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
              std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
              std::to_string(LOWORD(fixed->dwFileVersionLS)));
        break;
      }
    }
  }
  if (HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
    const std::string all(text, SizeofResource(module, manifest));
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(start, end - start);
      const size_t first = line.find_first_not_of(" \r");
      if (first != std::string::npos) Print("manifest: " + line.substr(first));
      start = end + 1;
    }
  }
  FreeLibrary(module);
}

bool Step(const std::string& step) {
  const size_t colon = step.find(':');
  const std::string verb = step.substr(0, colon);
  const std::string args = colon == std::string::npos ? std::string() : step.substr(colon + 1);
  const size_t second = args.find(':');
  const std::string first_arg = args.substr(0, second);
  const std::string rest = second == std::string::npos ? std::string() : args.substr(second + 1);
  if (verb == "start") {
    const size_t bar = args.find('|');
    std::wstring command = L"\"" + Wide(args.substr(0, bar)) + L"\"";
    if (bar != std::string::npos) command += L" \"" + Wide(args.substr(bar + 1)) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &program)) {
      Print("error: cannot start " + args);
      return false;
    }
    return WaitFor(30000, [] { return (window = FindOwnWindow(false)) != nullptr; });
  }
  if (verb == "caption") {
    Print("caption: " + Utf8(Text(window)));
  } else if (verb == "count") {
    Print("count: " + std::to_string(ItemCount()));
  } else if (verb == "items") {
    const int count = ItemCount();
    for (int i = 0; i < count; ++i) {
      Print(std::string("item: ") + (ItemChecked(i) ? "[x] " : "[ ] ") + Utf8(ItemText(i)));
    }
  } else if (verb == "text") {
    PrintLines("line " + args + ": ", Text(GetDlgItem(window, std::atoi(args.c_str()))));
  } else if (verb == "wait-count") {
    const int wanted = std::atoi(args.c_str());
    return WaitFor(30000, [&] { return ItemCount() >= wanted; });
  } else if (verb == "wait-text") {
    const std::wstring wanted = Wide(rest);
    HWND control = GetDlgItem(window, std::atoi(first_arg.c_str()));
    return WaitFor(120000, [&] { return Text(control).find(wanted) != std::wstring::npos; });
  } else if (verb == "wait-progress") {
    const int wanted = std::atoi(args.c_str());
    return WaitFor(120000, [&] { return ProgressCount() >= wanted; });
  } else if (verb == "click") {
    Click(window, std::atoi(args.c_str()));
  } else if (verb == "check") {
    SendMessageW(GetDlgItem(window, std::atoi(first_arg.c_str())), BM_SETCHECK,
                 rest == "1" ? BST_CHECKED : BST_UNCHECKED, 0);
    Click(window, std::atoi(first_arg.c_str()));
  } else if (verb == "mark") {
    SetItemChecked(std::atoi(first_arg.c_str()), rest == "1");
  } else if (verb == "key") {
    const WPARAM key = static_cast<WPARAM>(std::atoi(args.c_str()));
    HWND focus = GetDlgItem(window, 1001);
    PostMessageW(focus ? focus : window, WM_KEYDOWN, key, 1);
    PostMessageW(focus ? focus : window, WM_KEYUP, key, 0xC0000001);
  } else if (verb == "keys") {
    SetForegroundWindow(window);
    SetFocus(window);
    Sleep(300);
    std::vector<WORD> held;
    if (args.find("ctrl+") != std::string::npos) held.push_back(VK_CONTROL);
    if (args.find("shift+") != std::string::npos) held.push_back(VK_SHIFT);
    held.push_back(static_cast<WORD>(std::atoi(args.substr(args.rfind('+') + 1).c_str())));
    std::vector<INPUT> inputs;
    for (const WORD key : held) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = key;
      inputs.push_back(input);
    }
    for (auto key = held.rbegin(); key != held.rend(); ++key) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = *key;
      input.ki.dwFlags = KEYEVENTF_KEYUP;
      inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(500);
  } else if (verb == "dialog") {
    HWND box = nullptr;
    if (!WaitFor(30000, [&] { return (box = FindOwnWindow(true)) != nullptr; })) return false;
    Sleep(200);  // its controls filled in WM_INITDIALOG, before it shows
    Print("dialog: " + Utf8(Text(box)));
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      const std::wstring text = Text(child);
      wchar_t name[64] = {};
      GetClassNameW(child, name, 64);
      Print("control " + std::to_string(GetDlgCtrlID(child)) + ": " + Utf8(name));
      if (!text.empty()) {
        PrintLines("dialog " + std::to_string(GetDlgCtrlID(child)) + ": ", text);
      }
    }
  } else if (verb == "dialog-click") {
    HWND box = FindOwnWindow(true);
    if (!box) return false;
    Click(box, std::atoi(args.c_str()));
    return WaitFor(30000, [&] { return !IsWindow(box) || !IsWindowVisible(box); });
  } else if (verb == "dialog-press") {
    HWND box = FindOwnWindow(true);
    if (!box) return false;
    Click(box, std::atoi(args.c_str()));
    Sleep(300);
  } else if (verb == "dialog-type") {
    HWND box = FindOwnWindow(true);
    if (!box) return false;
    HWND field = GetDlgItem(box, std::atoi(first_arg.c_str()));
    if (!field) return false;
    if (HWND edit = FindWindowExW(field, nullptr, L"Edit", nullptr)) field = edit;
    const std::wstring text = Wide(rest);
    SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  } else if (verb == "close") {
    PostMessageW(window, WM_CLOSE, 0, 0);
  } else if (verb == "wait-exit") {
    if (WaitForSingleObject(program.hProcess, 60000) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(program.hProcess, &code);
    Print("exit: " + std::to_string(code));
  } else if (verb == "signal") {
    const std::wstring file = Wide(args);
    RECT place{0, 0, 0, 0};
    GetWindowRect(window, &place);
    const std::string geometry = std::to_string(place.right - place.left) + "x" +
                                 std::to_string(place.bottom - place.top) + "+" +
                                 std::to_string(place.left) + "+" + std::to_string(place.top);
    HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (made == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(made, geometry.data(), static_cast<DWORD>(geometry.size()), &written, nullptr);
    CloseHandle(made);
    return WaitFor(120000,
                   [&] { return GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES; });
  } else if (verb == "resize") {
    SetWindowPos(window, nullptr, 0, 0, std::atoi(first_arg.c_str()), std::atoi(rest.c_str()),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Sleep(300);
  } else if (verb == "rects") {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (!IsWindowVisible(child)) continue;
      RECT place;
      GetWindowRect(child, &place);
      MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&place), 2);
      Print("rect " + std::to_string(GetDlgCtrlID(child)) + ": " + std::to_string(place.left) +
            " " + std::to_string(place.top) + " " + std::to_string(place.right) + " " +
            std::to_string(place.bottom));
    }
    RECT client;
    GetClientRect(window, &client);
    Print("client: " + std::to_string(client.right) + " " + std::to_string(client.bottom));
  } else if (verb == "tooltip") {
    Print("tooltip " + args + ": " + Utf8(TooltipOf(GetDlgItem(window, std::atoi(args.c_str())))));
  } else if (verb == "resources") {
    PrintResources(Wide(args));
  } else if (verb == "taborder") {
    HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
    HWND control = first;
    for (int i = 0; control && i < 64; ++i) {
      Print("tab: " + std::to_string(GetDlgCtrlID(control)));
      control = GetNextDlgTabItem(window, control, FALSE);
      if (control == first) break;
    }
  } else if (verb == "responsive") {
    DWORD_PTR result = 0;
    const bool answered =
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 500, &result) != 0;
    Print(std::string("responsive: ") + (answered ? "yes" : "no"));
  } else if (verb == "sleep") {
    Sleep(static_cast<DWORD>(std::atoi(args.c_str())));
  } else {
    Print("error: unknown step " + step);
    return false;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string step = Utf8(argv[i]);
    if (!Step(step)) {
      Print("timeout: " + step);
      if (program.hProcess) TerminateProcess(program.hProcess, 99);
      return 1;
    }
  }
  return 0;
}
