// The durable-replace engine's Windows steps, driven where a test must come
// between them (built in the Windows build, run under Wine by
// durable_exe_test):
//   durable_probe.exe WAY FILE SAVE   reads FILE's identity, writes "new
//       content" for it by WAY (replace: the one-file Replace; group: a
//       ReplaceGroup; commit: a GroupCommit), and between the read and the
//       landing puts SAVE's bytes under FILE as another program's save does
//       (a file of its own moved over the name); prints the HRESULT
//   durable_probe.exe hold FOLDER     makes an engine temporary in FOLDER,
//       prints its name, then writes 1 MB to standard output: on a pipe
//       nobody reads it waits there, the temporary open
//   durable_probe.exe leave FOLDER    makes one and ends at once without
//       removing it, as a killed run does
// HRESULTs print as 0x%08X.
#include <cstdio>
#include <string>
#include <vector>

#include "container/cfb/durable.h"
#include "container/cfb/group_commit.h"
#include "container/cfb/os.h"

namespace {
// Named before <windows.h> turns the status names into macros.
constexpr cfb::HRESULT kNotCurrent = cfb::STG_E_NOTCURRENT;
}  // namespace

#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#undef ReplaceFile  // the library's own ReplaceFile, not the macro for ReplaceFileW

namespace {

namespace fs = std::filesystem;
using Status = cfb::HRESULT;

const std::string kNew = "new content";

// Another program's save: its own file, moved over the name.
void SaveAsAnotherProgram(const fs::path& file, const std::string& bytes) {
  const fs::path theirs = file.wstring() + L".theirs";
  const HANDLE out = CreateFileW(theirs.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD put = 0;
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(out);
  MoveFileExW(theirs.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string ReadAll(const fs::path& file) {
  std::string bytes;
  if (FILE* in = _wfopen(file.c_str(), L"rb")) {
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
      bytes.append(buffer, got);
    std::fclose(in);
  }
  return bytes;
}

Status WriteNew(cfb::os::File& out) { return cfb::os::WriteAt(out, 0, kNew.data(), kNew.size()); }

Status Land(const std::wstring& way, const fs::path& file, const std::string& save) {
  cfb::os::FileIdentity read;
  if (const Status hr = cfb::os::IdentityAt(file, &read); cfb::Failed(hr)) return hr;
  if (way == L"replace") {
    return cfb::os::ReplaceFile(
        file, read,
        [&](cfb::os::File& out) {
          SaveAsAnotherProgram(file, save);
          return WriteNew(out);
        },
        true);
  }
  if (way == L"group") {
    cfb::os::ReplaceGroup::Prepared prepared;
    if (const Status hr = cfb::os::ReplaceGroup::Prepare(file, read, WriteNew, &prepared);
        cfb::Failed(hr)) {
      return hr;
    }
    SaveAsAnotherProgram(file, save);
    cfb::os::ReplaceGroup group;
    group.Add(std::move(prepared));
    std::vector<fs::path> changed;
    const Status hr = group.Commit(nullptr, &changed);
    // A file another program changed is told apart as not current.
    return cfb::Succeeded(hr) && !changed.empty() ? kNotCurrent : hr;
  }
  cfb::os::GroupCommit commit;
  commit.Add(file, kNew, read);
  SaveAsAnotherProgram(file, save);
  commit.Seal();
  cfb::os::GroupCommit::Result result;
  commit.TakeResult(true, &result);
  return result.hr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  const std::wstring way = argc > 1 ? argv[1] : L"";
  if (argc == 3 && (way == L"hold" || way == L"leave")) {
    cfb::durable::Temporary temp;
    const Status hr = cfb::durable::Temporary::Create(argv[2], &temp);
    std::printf("%s\n",
                cfb::Succeeded(hr) ? fs::path(temp.name()).filename().string().c_str() : "failed");
    std::fflush(stdout);
    if (cfb::Failed(hr)) return 1;
    if (way == L"leave") TerminateProcess(GetCurrentProcess(), 0);
    static char block[1 << 20];
    std::fwrite(block, 1, sizeof block, stdout);
    std::fflush(stdout);
    return 0;
  }
  if (argc != 4 || (way != L"replace" && way != L"group" && way != L"commit")) {
    std::fputs("usage: durable_probe replace|group|commit FILE SAVE | hold|leave FOLDER\n", stderr);
    return 2;
  }
  const Status hr = Land(way, argv[2], ReadAll(argv[3]));
  std::printf("0x%08lX\n", static_cast<unsigned long>(hr.code()));
  return 0;
}
