/*
 * Opens report and configuration files read-only as compound files and draws from their streams
 * the facts for the JSON output. A storage that does not open and a stream that cannot be read
 * both end in an empty optional, so a caller learns that there are no facts but not why. Names are
 * converted from code page 1251 to UTF-8 before they are handed out.
 */
#include "tools/ertkit/report_facts.h"

#include <exception>

#include "container/cfb/cfb.h"
#include "container/cfb/os.h"
#include "container/dialog.h"
#include "container/minimal_metadata.h"
#include "container/stream_io.h"
#include "container/text.h"
#include "exporter/core/configuration_name.h"

namespace ertkit {
namespace {

constexpr uint32_t kRead = cfb::STGM_READ | cfb::STGM_SHARE_EXCLUSIVE;

// A missing stream and a failed read look the same to the caller; an empty stream is still a
// value.
std::optional<std::string> StreamBytes(cfb::IStorage& storage, std::u16string_view name) {
  cfb::StreamPtr stream;
  if (storage.OpenStream(name, kRead, &stream) != cfb::S_OK) return std::nullopt;
  try {
    return container::ReadWholeStream(*stream);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The name, or nothing also where the catalogue would fail (TaskItem as the
// last line): a report of a file must not stop at it.
std::optional<std::string> NameOf(std::string_view metadata) {
  try {
    const std::optional<std::string> name = karvel::ConfigurationNameOfStream(metadata);
    if (name) return container::Cp1251ToUtf8(*name);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::optional<ReportFacts> ReadReportFacts(const std::filesystem::path& file) {
  // Only a regular file is opened: a pipe could block the run, a device act.
  cfb::os::FileFacts kind;
  if (cfb::Failed(cfb::os::Inspect(file, &kind)) || !kind.regular) return std::nullopt;
  cfb::StoragePtr root;
  if (cfb::StgOpenStorage(file, cfb::STGM_READ | cfb::STGM_PRIORITY, &root) != cfb::S_OK) {
    return std::nullopt;
  }
  const std::optional<std::string> dialog = StreamBytes(*root, u"Dialog Stream");
  const std::optional<std::string> metadata = StreamBytes(*root, u"Main MetaData Stream");
  if (!dialog || !metadata) return std::nullopt;
  ReportFacts facts;
  // The whole stream is compared. With this false and no configuration set, the stream is a
  // different one whose name could not be read.
  facts.built_in_metadata = *metadata == container::MinimalMetaData();
  if (!facts.built_in_metadata) facts.configuration = NameOf(*metadata);
  const container::MetadataBinding binding = container::FindMetadataBinding(*dialog);
  facts.bound = binding.bound;
  facts.element = container::Cp1251ToUtf8(binding.element_name);
  // Zero means no type letter; without the test the marker would be a string of one NUL character
  // instead of empty.
  if (binding.type_letter != 0) facts.marker = std::string(1, binding.type_letter);
  return facts;
}

// Tests bound first, because ReadReportFacts fills element whether or not the dialog is bound.
Json BindingJson(const ReportFacts& facts) {
  if (!facts.bound) return Json();
  return Json().Set("element", facts.element).Set("marker", facts.marker);
}

std::optional<std::string> ConfigurationOfMd(const std::filesystem::path& md_file) {
  cfb::StoragePtr root, metadata;
  // The order matters: root is used only once it has opened. Here the stream lies inside a
  // "Metadata" storage, not at the root as in a report.
  if (cfb::StgOpenStorage(md_file, cfb::STGM_READ | cfb::STGM_PRIORITY, &root) != cfb::S_OK ||
      root->OpenStorage(u"Metadata", kRead, &metadata) != cfb::S_OK) {
    return std::nullopt;
  }
  const std::optional<std::string> bytes = StreamBytes(*metadata, u"Main MetaData Stream");
  return bytes ? NameOf(*bytes) : std::nullopt;
}

}  // namespace ertkit
