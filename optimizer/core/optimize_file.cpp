#include "optimizer/core/optimize_file.h"

#include <memory>
#include <optional>
#include <system_error>

#include "container/cfb/cfb.h"
#include "container/cfb/commit_to_file.h"
#include "container/cfb/os.h"
#include "container/dialog.h"
#include "container/error.h"
#include "container/minimal_metadata.h"
#include "container/stream_io.h"

namespace ostrina {
namespace {

constexpr std::u16string_view kDialogStream = u"Dialog Stream";
constexpr std::u16string_view kMetaDataStream = u"Main MetaData Stream";
// Transacted read-write, no sharing flag: nothing reaches the file before Commit.
constexpr uint32_t kTransactedMode = cfb::STGM_TRANSACTED | cfb::STGM_READWRITE;
constexpr uint32_t kStreamMode = cfb::STGM_SHARE_EXCLUSIVE | cfb::STGM_READWRITE;
// For a file that may not be rewritten: only looked at.
constexpr uint32_t kLookMode = cfb::STGM_TRANSACTED | cfb::STGM_READ;
constexpr uint32_t kLookStreamMode = cfb::STGM_SHARE_EXCLUSIVE | cfb::STGM_READ;

// Whether the root's "Main MetaData Stream" holds exactly the built-in bytes.
bool HoldsMinimalMetaData(cfb::IStorage& root, uint32_t stream_mode) {
  cfb::StreamPtr stream;
  if (cfb::Failed(root.OpenStream(kMetaDataStream, stream_mode, &stream))) return false;
  cfb::STATSTG stat;
  if (cfb::Failed(stream->Stat(&stat)) || stat.size != container::MinimalMetaData().size()) {
    return false;
  }
  std::string bytes;
  return cfb::Succeeded(container::TryReadWholeStream(*stream, &bytes)) &&
         bytes == container::MinimalMetaData();
}

FileOutcome Skipped(SkipReason reason) {
  FileOutcome outcome;
  outcome.result = FileResult::kSkipped;
  outcome.skip = std::move(reason);
  return outcome;
}

// Checks of the path before any open: only a regular file with one link is
// handled (a pipe or a device could block the run; a rename would split hard
// links). A symbolic link to a file is handled: its target is rewritten.
std::optional<SkipReason> CheckPath(const std::filesystem::path& path) {
  cfb::os::FileFacts facts;
  const cfb::HRESULT hr = cfb::os::Inspect(path, &facts);
  if (hr == cfb::STG_E_FILENOTFOUND) return NotFoundReason();
  if (cfb::Failed(hr)) {
    // A path the system does not take at all is not a matter of rights.
    std::error_code error;
    (void)std::filesystem::symlink_status(path, error);
    if (error == std::errc::filename_too_long) return PathTooLongReason();
    return NoAccessReason(hr);
  }
  if (!facts.regular) return NotRegularFileReason();
  if (facts.links > 1) return HardLinksReason(facts.links);
  return std::nullopt;
}

// The dialog test and the old size on the open root.
struct OpenFileCheck {
  FileOutcome outcome;   // final unless rewrite is set
  bool rewrite = false;  // unbound, and not yet holding the built-in stream
};

OpenFileCheck CheckOpenFile(cfb::IStorage& root, uint32_t stream_mode = kStreamMode) {
  cfb::StreamPtr dialog;
  const cfb::HRESULT open_dialog = root.OpenStream(kDialogStream, stream_mode, &dialog);
  if (cfb::Failed(open_dialog)) {
    return {Skipped(DialogStreamReason(open_dialog, /*reading=*/false))};
  }
  std::string bytes;
  const cfb::HRESULT read = container::TryReadWholeStream(*dialog, &bytes);
  if (cfb::Failed(read)) return {Skipped(DialogStreamReason(read, /*reading=*/true))};
  dialog.reset();
  const bool bound = container::NeedsMetadata(bytes);

  OpenFileCheck check;
  uint64_t size = 0;
  const cfb::HRESULT measured = cfb::OpenedFileSize(root, &size);
  if (cfb::Failed(measured)) return {Skipped(SizeUnknownReason(measured))};
  check.outcome.old_size = static_cast<int64_t>(size);
  if (bound) {
    check.outcome.result = FileResult::kBound;
  } else if (HoldsMinimalMetaData(root, stream_mode)) {
    check.outcome.result = FileResult::kAlreadyMinimal;
    check.outcome.new_size = check.outcome.old_size;
  } else {
    check.rewrite = true;
  }
  return check;
}

// "Main MetaData Stream" removed and created again with the built-in bytes,
// in the open root only.
std::optional<SkipReason> ReplaceMetaDataStream(cfb::IStorage& root) {
  // Untested: a file that lacks the stream goes on and gets one.
  (void)root.DestroyElement(kMetaDataStream);
  cfb::StreamPtr stream;
  const cfb::HRESULT create = root.CreateStream(kMetaDataStream, kStreamMode, &stream);
  if (cfb::Failed(create)) return MetadataStreamReason(create);
  try {
    container::WriteMinimalMetaData(*stream);
  } catch (const container::Error& error) {
    return SkipReason{SkipCode::kWriteFailed, error.what()};
  }
  return std::nullopt;
}

// A file that may not be rewritten (a read-only file or folder) is still
// looked at: what it is decides first, and a file that needs no rewrite
// is bound or already minimal wherever it lies; only a file that would be
// rewritten is skipped for the refusal.
FileOutcome LookWithoutWriting(const std::filesystem::path& path, const cfb::HRESULT& refused) {
  cfb::StoragePtr root;
  const cfb::HRESULT open = cfb::StgOpenStorage(path, kLookMode, &root);
  if (cfb::Failed(open)) return Skipped(OpenFailureReason(path, open));
  const OpenFileCheck check = CheckOpenFile(*root, kLookStreamMode);
  if (!check.rewrite) return check.outcome;
  return Skipped(OpenFailureReason(path, refused));
}

}  // namespace

PreparedFile PrepareFile(const std::filesystem::path& path, bool dry_run) {
  PreparedFile prepared;
  FileOutcome& outcome = prepared.outcome;
  if (std::optional<SkipReason> skip = CheckPath(path)) {
    outcome = Skipped(std::move(*skip));
    return prepared;
  }
  cfb::StoragePtr root;
  const cfb::HRESULT open = cfb::StgOpenStorage(path, kTransactedMode, &root);
  if (open == cfb::STG_E_ACCESSDENIED) {
    outcome = LookWithoutWriting(path, open);
    return prepared;
  }
  if (cfb::Failed(open)) {
    outcome = Skipped(OpenFailureReason(path, open));
    return prepared;
  }
  const OpenFileCheck check = CheckOpenFile(*root);
  outcome = check.outcome;
  if (!check.rewrite) return prepared;  // the root is released unchanged
  if (std::optional<SkipReason> skip = ReplaceMetaDataStream(*root)) {
    outcome = Skipped(std::move(*skip));
    return prepared;
  }

  // The commit's file: a failure (a full disk, a lost folder, an element
  // that cannot be written back exactly) leaves the old file in place.
  const auto write = [&root](cfb::os::File& file) { return cfb::WriteCommitTo(*root, file); };
  cfb::HRESULT written = cfb::S_OK;
  if (dry_run) {
    // Made whole but kept nowhere: only its size is wanted.
    uint64_t size = 0;
    written = cfb::MeasureCommit(*root, &size);
    outcome.new_size = static_cast<int64_t>(size);
  } else {
    // The rewrite lands only over the file this open read.
    cfb::os::FileIdentity read;
    written = cfb::OpenedFileIdentity(*root, &read);
    cfb::os::ReplaceGroup::Prepared rewrite;
    if (cfb::Succeeded(written))
      written = cfb::os::ReplaceGroup::Prepare(path, read, write, &rewrite);
    outcome.new_size = static_cast<int64_t>(rewrite.size);
    if (cfb::Succeeded(written)) {
      prepared.rewrite = std::move(rewrite);
      prepared.root = std::move(root);
    }
  }
  if (cfb::Failed(written)) {
    outcome = Skipped(CommitFailureReason(path, written));
    return prepared;
  }
  if (outcome.new_size >= outcome.old_size) {
    // Nothing to gain: the rewrite is dropped with its temporary, and the
    // file stays byte for byte as it was.
    outcome.result = FileResult::kNotSmaller;
    prepared.rewrite.reset();
    prepared.root.reset();
    return prepared;
  }
  outcome.result = FileResult::kShrunk;
  return prepared;
}

FileOutcome OptimizeFile(const std::filesystem::path& path, bool dry_run,
                         const BeforeReplace& before_replace) {
  PreparedFile prepared = PrepareFile(path, dry_run);
  if (!prepared.rewrite) return prepared.outcome;
  if (before_replace) {
    // The rewrite is dropped with its temporary: the file stays as it is.
    if (std::optional<SkipReason> skip = before_replace(path)) return Skipped(std::move(*skip));
  }
  cfb::os::ReplaceGroup group;
  group.Add(std::move(*prepared.rewrite));
  std::vector<std::filesystem::path> changed;
  const cfb::HRESULT hr = group.Commit(nullptr, &changed);
  prepared.root.reset();
  if (cfb::Failed(hr)) return Skipped(CommitFailureReason(path, hr));
  if (!changed.empty()) return Skipped(ChangedMeanwhileReason());
  return prepared.outcome;
}

}  // namespace ostrina
