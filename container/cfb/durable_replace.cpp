// The engine's sequences over its steps, the same on every system: the
// flush of temporaries one by one on a few threads, and the one-file
// replacement.
#include <algorithm>
#include <atomic>
#include <thread>

#include "container/cfb/durable.h"
#include "container/cfb/durable_flush_each.h"
#include "container/cfb/fault.h"

namespace cfb::durable {

void FlushEach(std::span<Temporary* const> temporaries, std::vector<HRESULT>& results,
               const std::vector<size_t>& which) {
  const size_t threads = std::min<size_t>(which.size(), 8);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < which.size(); i = next++) {
      results[which[i]] = temporaries[which[i]]->Flush();
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
}

HRESULT Replace(const std::filesystem::path& name, Links links, const FileIdentity* expected,
                const std::function<HRESULT(File&)>& fill, bool flush, FileIdentity* landed) {
  Target target;
  if (const HRESULT hr = Resolve(name, links, expected, &target); Failed(hr)) return hr;
  // Only over the file expected: one that is not the name's any more
  // (another program's save) is refused before anything is written.
  FileIdentity named;
  if (const HRESULT hr = os::IdentityAt(target.path, &named); Failed(hr)) return hr;
  if (named.exists != target.expected.exists ||
      (named.exists && !named.SameFile(target.expected))) {
    return Fault(STG_E_NOTCURRENT, "the file was changed by another program since it was read");
  }
  Temporary temp;
  HRESULT hr = Temporary::Create(FolderOf(target.path), &temp);
  if (Succeeded(hr)) hr = fill(temp.file());
  if (Succeeded(hr)) hr = temp.TakePermissions(target);
  if (Succeeded(hr) && flush) hr = temp.Flush();
  if (Succeeded(hr)) hr = temp.Land(target, landed);
  if (Succeeded(hr) && flush) {
    // The rename reaches the disk with its folder. A failure here is not
    // the file's: until then a power cut leaves the old file, as whole.
    (void)FlushFolder(FolderOf(target.path));
  }
  return hr;
}

}  // namespace cfb::durable

namespace cfb::os {

HRESULT ReplaceFile(const std::filesystem::path& path, const std::function<HRESULT(File&)>& fill,
                    bool flush) {
  // The file the name holds when the call begins is the one replaced: a
  // save of another program while fill() runs is kept.
  return durable::Replace(path, durable::Links::kFollow, nullptr, fill, flush, nullptr);
}

HRESULT ReplaceFile(const std::filesystem::path& path, const FileIdentity& expected,
                    const std::function<HRESULT(File&)>& fill, bool flush, FileIdentity* landed) {
  return durable::Replace(path, durable::Links::kFollow, &expected, fill, flush, landed);
}

}  // namespace cfb::os
