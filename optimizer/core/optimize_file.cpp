#include "optimizer/core/optimize_file.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "container/cfb/cfb.h"
#include "container/dialog.h"
#include "container/error.h"
#include "container/minimal_metadata.h"
#include "container/stream_io.h"
#include "container/text.h"
#include "container/utf8_path.h"
#include "optimizer/core/file_size.h"
#include "optimizer/core/skip_reason.h"

namespace ostrina {
namespace {

namespace fs = std::filesystem;

constexpr std::u16string_view kDialogStream = u"Dialog Stream";
constexpr std::u16string_view kMetaDataStream = u"Main MetaData Stream";
// Transacted read-write, no sharing flag: nothing reaches the file before Commit.
constexpr uint32_t kTransactedMode = cfb::STGM_TRANSACTED | cfb::STGM_READWRITE;
constexpr uint32_t kStreamMode = cfb::STGM_SHARE_EXCLUSIVE | cfb::STGM_READWRITE;

struct DialogCheck {
  bool bound = false;
  std::optional<std::string> skip_reason;
};

// First open: the dialog and NeedsMetadata. The root is released
// without commit, which leaves the file exactly as it was.
DialogCheck CheckDialog(const fs::path& path) {
  DialogCheck check;
  cfb::StoragePtr root;
  const cfb::HRESULT open = cfb::StgOpenStorage(path, kTransactedMode, &root);
  if (cfb::Failed(open)) {
    check.skip_reason = OpenFailureReason(open);
    return check;
  }
  cfb::StreamPtr dialog;
  const cfb::HRESULT open_dialog = root->OpenStream(kDialogStream, kStreamMode, &dialog);
  if (cfb::Failed(open_dialog)) {
    check.skip_reason = DialogStreamReason(open_dialog);
    return check;
  }
  const std::string content = container::ReadWholeStream(*dialog);
  dialog.reset();
  check.bound = container::NeedsMetadata(content);
  return check;
}

// Second open: "Main MetaData Stream" replaced by the built-in stream, then
// the commit. Gives the skip reason when the file stays unchanged.
std::optional<std::string> ReplaceMetaDataStream(const fs::path& path) {
  cfb::StoragePtr root;
  const cfb::HRESULT open = cfb::StgOpenStorage(path, kTransactedMode, &root);
  if (cfb::Failed(open)) return OpenFailureReason(open);
  // Untested: a file that lacks the stream goes on and gets one.
  (void)root->DestroyElement(kMetaDataStream);
  cfb::StreamPtr stream;
  const cfb::HRESULT create = root->CreateStream(kMetaDataStream, kStreamMode, &stream);
  // The root is dropped uncommitted: the file keeps its old stream.
  if (cfb::Failed(create)) return MetadataStreamReason(create);
  container::WriteMinimalMetaData(*stream);
  // Untested: a failed commit leaves the old file in place, and only the
  // size measured afterwards tells whether anything changed.
  (void)root->Commit(cfb::STGC_OVERWRITE);
  stream.reset();
  root.reset();
  return std::nullopt;
}

// A copy of the file in the temporary folder, removed with this object.
class ScratchCopy {
 public:
  explicit ScratchCopy(const fs::path& original) {
    std::random_device random;
    char name[48];
    std::snprintf(name, sizeof name, "ostrina-dry-run-%08x%08x.ert", random(), random());
    path_ = fs::temp_directory_path() / name;
    std::error_code error;
    fs::copy_file(original, path_, fs::copy_options::none, error);
    if (error) {
      std::error_code ignored;
      fs::remove(path_, ignored);
      throw container::MakeError(original, "",
                                 "cannot make a scratch copy for the dry run in " +
                                     container::PathToUtf8(path_) + ": " + error.message());
    }
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                    error);
  }
  ~ScratchCopy() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  ScratchCopy(const ScratchCopy&) = delete;
  ScratchCopy& operator=(const ScratchCopy&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

FileOutcome Skipped(std::string reason) {
  FileOutcome outcome;
  outcome.result = FileResult::kSkipped;
  outcome.skip_reason = std::move(reason);
  return outcome;
}

}  // namespace

FileOutcome OptimizeFile(const std::string& path_utf8, bool dry_run) {
  const fs::path path = container::PathFromUtf8(path_utf8);
  // Only regular files are opened: a pipe or a device could block the run.
  std::error_code status_error;
  const fs::file_status status = fs::status(path, status_error);
  if (status.type() == fs::file_type::not_found) return Skipped(NotFoundReason());
  if (status_error) return Skipped(NoAccessReason(status_error.message()));
  if (status.type() != fs::file_type::regular) return Skipped(NotRegularFileReason());

  const DialogCheck check = CheckDialog(path);
  if (check.skip_reason) return Skipped(*check.skip_reason);

  FileOutcome outcome;
  outcome.old_size = MeasureFileSize(path);
  if (check.bound) {
    outcome.result = FileResult::kBound;
    return outcome;
  }

  std::optional<std::string> skip_reason;
  if (dry_run) {
    const ScratchCopy scratch(path);
    skip_reason = ReplaceMetaDataStream(scratch.path());
    if (!skip_reason) outcome.new_size = MeasureFileSize(scratch.path());
  } else {
    skip_reason = ReplaceMetaDataStream(path);
    if (!skip_reason) outcome.new_size = MeasureFileSize(path);
  }
  if (skip_reason) return Skipped(*skip_reason);
  outcome.result =
      outcome.new_size < outcome.old_size ? FileResult::kShrunk : FileResult::kNotSmaller;
  return outcome;
}

}  // namespace ostrina
