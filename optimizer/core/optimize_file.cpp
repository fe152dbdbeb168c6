#include "optimizer/core/optimize_file.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "container/cfb/cfb.h"
#include "container/dialog.h"
#include "container/error.h"
#include "container/minimal_metadata.h"
#include "container/stream_io.h"
#include "container/utf8_path.h"
#include "optimizer/core/file_checks.h"
#include "optimizer/core/file_size.h"

namespace ostrina {
namespace {

namespace fs = std::filesystem;
using container::PathFromUtf8;

constexpr std::u16string_view kDialogStream = u"Dialog Stream";
constexpr std::u16string_view kMetaDataStream = u"Main MetaData Stream";
// Transacted read-write, no sharing flag: nothing reaches the file before Commit.
constexpr uint32_t kTransactedMode = cfb::STGM_TRANSACTED | cfb::STGM_READWRITE;
constexpr uint32_t kStreamMode = cfb::STGM_SHARE_EXCLUSIVE | cfb::STGM_READWRITE;

struct DialogCheck {
  bool bound = false;
  bool already_minimal = false;
  std::optional<SkipReason> skip;
};

// Whether the root's "Main MetaData Stream" holds exactly the built-in bytes.
bool HoldsMinimalMetaData(cfb::IStorage& root) {
  cfb::StreamPtr stream;
  if (cfb::Failed(root.OpenStream(kMetaDataStream, kStreamMode, &stream))) return false;
  cfb::STATSTG stat;
  if (cfb::Failed(stream->Stat(&stat)) || stat.size != container::MinimalMetaData().size()) {
    return false;
  }
  std::string bytes;
  return cfb::Succeeded(container::TryReadWholeStream(*stream, &bytes)) &&
         bytes == container::MinimalMetaData();
}

// First open: the dialog and NeedsMetadata. The root is released
// without commit, which leaves the file exactly as it was.
DialogCheck CheckDialog(const std::string& path) {
  DialogCheck check;
  cfb::StoragePtr root;
  const cfb::HRESULT open = cfb::StgOpenStorage(PathFromUtf8(path), kTransactedMode, &root);
  if (cfb::Failed(open)) {
    check.skip = OpenFailureReason(path, open);
    return check;
  }
  cfb::StreamPtr dialog;
  const cfb::HRESULT open_dialog = root->OpenStream(kDialogStream, kStreamMode, &dialog);
  if (cfb::Failed(open_dialog)) {
    check.skip = DialogStreamReason(open_dialog, /*reading=*/false);
    return check;
  }
  std::string bytes;
  const cfb::HRESULT read = container::TryReadWholeStream(*dialog, &bytes);
  if (cfb::Failed(read)) {
    check.skip = DialogStreamReason(read, /*reading=*/true);
    return check;
  }
  dialog.reset();
  check.bound = container::NeedsMetadata(bytes);
  if (!check.bound) check.already_minimal = HoldsMinimalMetaData(*root);
  return check;
}

// Second open: "Main MetaData Stream" replaced by the built-in stream, then
// the commit. Gives the skip reason when the file stays unchanged.
std::optional<SkipReason> ReplaceMetaDataStream(const std::string& path) {
  cfb::StoragePtr root;
  const cfb::HRESULT open = cfb::StgOpenStorage(PathFromUtf8(path), kTransactedMode, &root);
  if (cfb::Failed(open)) return OpenFailureReason(path, open);
  // Untested: a file that lacks the stream goes on and gets one.
  (void)root->DestroyElement(kMetaDataStream);
  cfb::StreamPtr stream;
  const cfb::HRESULT create = root->CreateStream(kMetaDataStream, kStreamMode, &stream);
  // The root is dropped uncommitted: the file keeps its old stream.
  if (cfb::Failed(create)) return MetadataStreamReason(create);
  container::WriteMinimalMetaData(*stream);
  stream.reset();
  // Tested: a failed commit (a full disk, a lost folder, an element that
  // cannot be written back exactly) leaves the old file in place.
  const cfb::HRESULT commit = root->Commit(cfb::STGC_OVERWRITE);
  if (cfb::Failed(commit)) return CommitFailureReason(path, commit);
  return std::nullopt;
}

// A copy of the file in the temporary folder, named as the library names its
// temporaries (so that no search takes it for a report), removed with this
// object.
class ScratchCopy {
 public:
  explicit ScratchCopy(const std::string& original) {
    std::string error_text;
    path_ = CreateScratchFile(&error_text);
    if (path_.empty()) {
      throw container::MakeError(PathFromUtf8(original), "",
                                 "cannot make a scratch copy for the dry run: " + error_text);
    }
    std::error_code error;
    fs::copy_file(PathFromUtf8(original), PathFromUtf8(path_), fs::copy_options::overwrite_existing,
                  error);
    if (!error) {
      fs::permissions(PathFromUtf8(path_), fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::replace, error);
    }
    if (error) {
      fs::remove(PathFromUtf8(path_), error);
      throw container::MakeError(
          PathFromUtf8(original), "",
          "cannot make a scratch copy for the dry run in " + path_ + ": " + error.message());
    }
  }
  ~ScratchCopy() {
    std::error_code ignored;
    fs::remove(PathFromUtf8(path_), ignored);
  }
  ScratchCopy(const ScratchCopy&) = delete;
  ScratchCopy& operator=(const ScratchCopy&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

FileOutcome Skipped(SkipReason reason) {
  FileOutcome outcome;
  outcome.result = FileResult::kSkipped;
  outcome.skip = std::move(reason);
  return outcome;
}

// Checks of the path before any open: only a regular file with one link is
// handled (a pipe or a device could block the run; a rename would split hard
// links). A symbolic link to a file is handled: its target is rewritten.
std::optional<SkipReason> CheckPath(const std::string& path) {
  const PathInfo info = InspectPath(path);
  switch (info.kind) {
    case PathKind::kMissing:
      return NotFoundReason();
    case PathKind::kUnknown:
      return NoAccessReason(info.error);
    case PathKind::kOther:
      return NotRegularFileReason();
    case PathKind::kRegularFile:
      break;
  }
  if (info.links > 1) return HardLinksReason(info.links);
  return std::nullopt;
}

}  // namespace

FileOutcome OptimizeFile(const std::string& path, bool dry_run,
                         const BeforeReplace& before_replace) {
  if (std::optional<SkipReason> skip = CheckPath(path)) return Skipped(std::move(*skip));

  const DialogCheck check = CheckDialog(path);
  if (check.skip) return Skipped(*check.skip);

  FileOutcome outcome;
  try {
    outcome.old_size = MeasureFileSize(PathFromUtf8(path));
  } catch (const container::Error& error) {
    return Skipped(SizeUnknownReason(error.what()));
  }
  if (check.bound) {
    outcome.result = FileResult::kBound;
    return outcome;
  }
  if (check.already_minimal) {
    outcome.result = FileResult::kAlreadyMinimal;
    outcome.new_size = outcome.old_size;
    return outcome;
  }

  std::string target = path;
  std::optional<ScratchCopy> scratch;
  try {
    if (dry_run) target = scratch.emplace(path).path();
    if (!dry_run && before_replace) {
      if (std::optional<SkipReason> skip = before_replace(path)) return Skipped(std::move(*skip));
    }
    if (std::optional<SkipReason> skip = ReplaceMetaDataStream(target)) {
      return Skipped(std::move(*skip));
    }
  } catch (const container::Error& error) {
    return Skipped({SkipCode::kWriteFailed, error.what()});
  }
  try {
    outcome.new_size = MeasureFileSize(PathFromUtf8(target));
  } catch (const container::Error& error) {
    return Skipped(SizeUnknownReason(error.what()));
  }
  outcome.result =
      outcome.new_size < outcome.old_size ? FileResult::kShrunk : FileResult::kNotSmaller;
  return outcome;
}

}  // namespace ostrina
