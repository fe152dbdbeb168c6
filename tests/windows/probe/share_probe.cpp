// The platform's answer to two opens of one compound file, through Windows'
// own structured storage (ole32; Wine's under Wine):
//   share_probe.exe hold FILE MODE     StgOpenStorage, prints the HRESULT, then
//                                      writes 1 MB to standard output: on a
//                                      pipe nobody reads it waits there, the
//                                      file still open
//   share_probe.exe open FILE MODE     StgOpenStorage, prints the HRESULT
//   share_probe.exe create FILE MODE   StgCreateDocfile, prints the HRESULT
// MODE is hexadecimal (0x40000). HRESULTs print as 0x%08X.
#include <fcntl.h>
#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: share_probe hold|open|create FILE MODE\n", stderr);
    return 2;
  }
  _setmode(_fileno(stdout), _O_BINARY);
  const std::wstring what = argv[1];
  const DWORD mode = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 16));
  IStorage* storage = nullptr;
  const HRESULT hr = what == L"create" ? StgCreateDocfile(argv[2], mode, 0, &storage)
                                       : StgOpenStorage(argv[2], nullptr, mode, nullptr, 0, &storage);
  std::printf("0x%08lX\n", static_cast<unsigned long>(hr));
  std::fflush(stdout);
  if (what == L"hold" && SUCCEEDED(hr)) {
    static char block[1 << 20];
    std::fwrite(block, 1, sizeof block, stdout);
    std::fflush(stdout);
  }
  if (storage) storage->Release();
  return SUCCEEDED(hr) ? 0 : 1;
}
