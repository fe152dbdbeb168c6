#include "exporter/core/staging_folder.h"

#include <cstring>

#include "container/error.h"
#include "container/failure_reason.h"
#include "container/utf8_path.h"

namespace karvel {
namespace {

// Copies gather in memory and go to the pack a megabyte at a time.
constexpr size_t kBufferSize = 1u << 20;
// Fresh folders tried when another run's clean-up removes one while it is
// still empty and unlocked.
constexpr int kAttempts = 5;

// "<what>: <reason> (<status>)", in the words of the reason table.
std::string Cause(const std::string& what, const std::filesystem::path& file,
                  const cfb::HRESULT& hr) {
  const container::FailureReason reason = container::ReasonOf(hr, file);
  return what + ": " + reason.words + " (" + container::StatusTail(hr, reason) + ")";
}

}  // namespace

std::unique_ptr<StagingFolder> StagingFolder::Create(const std::filesystem::path& parent) {
  // The last failure, when another run's clean-up took every fresh folder.
  cfb::HRESULT last = cfb::S_OK;
  std::filesystem::path last_where = parent;
  const char* last_action = "";
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::filesystem::path path;
    cfb::HRESULT hr = cfb::os::PrivateFolder::Make(parent, kPrefix, &path);
    container::Check(hr, parent, "", "create picture folder");
    cfb::os::PrivateFolder locked;
    hr = cfb::os::PrivateFolder::Lock(path, kMarkerName, &locked);
    if (cfb::Failed(hr)) {
      last = hr;
      last_where = path;
      last_action = "lock picture folder";
      cfb::os::PrivateFolder::RemoveEmpty(path);
      continue;
    }
    std::unique_ptr<StagingFolder> folder(new StagingFolder(std::move(locked)));
    hr = folder->folder_.Mark();
    if (cfb::Succeeded(hr)) hr = folder->folder_.CreateFile(kPackName, &folder->pack_);
    if (cfb::Succeeded(hr)) return folder;
    last = hr;
    last_where = path;
    last_action = "create picture files";
  }
  container::Check(last, last_where, "", last_action);
  throw container::Error("Не удалось создать папку для картинок в " +
                         container::PathToUtf8(parent) + ".");
}

void StagingFolder::RemoveStale(const std::filesystem::path& parent) {
  cfb::os::PrivateFolder::RemoveStale(parent, kPrefix, kMarkerName, {kPackName});
}

StagingFolder::~StagingFolder() {
  pack_ = cfb::os::File();
  folder_.Remove({kPackName});
}

void StagingFolder::Append(std::string_view bytes, uint64_t* offset) {
  char* at = Extend(bytes.size(), offset);
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  Settle();
}

char* StagingFolder::Extend(size_t size, uint64_t* offset) {
  *offset = written_ + pending_after_failure_ + buffer_.size();
  // The buffer keeps its memory from one flush to the next.
  buffer_.resize(buffer_.size() + size);
  return buffer_.data() + buffer_.size() - size;
}

void StagingFolder::Settle() {
  if (buffer_.size() >= kBufferSize && failure_.empty()) (void)Flush();
  // After a failure nothing more is written: the buffer only keeps counting
  // the offsets.
  if (!failure_.empty()) {
    pending_after_failure_ += buffer_.size();
    buffer_.clear();
  }
}

std::string StagingFolder::Finish() { return failure_.empty() ? Flush() : failure_; }

std::string StagingFolder::Flush() {
  const cfb::HRESULT hr = cfb::os::WriteAt(pack_, written_, buffer_.data(), buffer_.size());
  if (cfb::Failed(hr)) {
    failure_ = Cause("не удалось записать " + container::PathToUtf8(PackPath()), PackPath(), hr);
    return failure_;
  }
  written_ += buffer_.size();
  buffer_.clear();
  return "";
}

std::string StagingFolder::Read(uint64_t offset, uint64_t size, std::string* bytes) const {
  const std::string pack = container::PathToUtf8(PackPath());
  cfb::os::File file;
  cfb::HRESULT hr = folder_.OpenFile(kPackName, &file);
  if (cfb::Failed(hr)) return Cause("не удалось открыть " + pack, PackPath(), hr);
  cfb::os::FileFacts facts;
  hr = cfb::os::Inspect(file, &facts);
  if (cfb::Failed(hr)) return Cause("не удалось прочитать " + pack, PackPath(), hr);
  if (!facts.regular || facts.size < offset + size) return pack + " укорочен или заменён";
  bytes->resize(size);
  size_t got = 0;
  hr = cfb::os::ReadAt(file, offset, bytes->data(), size, &got);
  if (cfb::Failed(hr)) return Cause("не удалось прочитать " + pack, PackPath(), hr);
  if (got < size) return pack + " укорочен";
  return "";
}

}  // namespace karvel
