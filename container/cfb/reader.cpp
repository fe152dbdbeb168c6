// Opening a compound file: the header, the DIFAT and the root entry, and the
// order of the checks.
#include "container/cfb/reader.h"

#include <cstring>

#include "container/cfb/fault.h"
#include "container/cfb/format.h"

namespace cfb {

using namespace format;

// The identity is taken before the file is moved into OpenOn, since afterwards this function no
// longer holds the descriptor. It is stored in the reader only once OpenOn has succeeded, because
// until then *out need not point to a reader.
HRESULT Reader::Open(const std::filesystem::path& path, std::shared_ptr<Reader>* out) {
  os::File file;
  HRESULT hr = os::OpenForReading(path, &file);
  if (Failed(hr)) return hr;
  // Taken from the descriptor every byte is then read from.
  os::FileIdentity identity;
  if (Failed(hr = os::IdentityOf(file, &identity))) return hr;
  if (Failed(hr = OpenOn(path, std::move(file), out))) return hr;
  (*out)->identity_ = identity;
  return S_OK;
}

// The reader is built in a local pointer and handed out only after Load succeeds, so a failure
// leaves *out as it was. It is made with new because the constructor is private, out of reach of
// std::make_shared.
HRESULT Reader::OpenOn(const std::filesystem::path& path, os::File file,
                       std::shared_ptr<Reader>* out) {
  auto reader = std::shared_ptr<Reader>(new Reader());
  reader->file_ = SectorFile(path, std::move(file));
  HRESULT hr = reader->Load();
  if (Failed(hr)) return hr;
  *out = std::move(reader);
  return S_OK;
}

// The order matters: ReadHeader compares against the measured size and fixes the sector size,
// which sector reads depend on; ReadDifat needs the header; and mini_ starts from the root entry,
// whose start and size describe the mini stream.
HRESULT Reader::Load() {
  HRESULT hr = file_.MeasureSize();
  if (Failed(hr)) return hr;
  if (Failed(hr = ReadHeader())) return hr;
  if (Failed(hr = fat_.ReadDifat(header_))) return hr;
  if (Failed(hr = ReadRoot())) return hr;
  mini_.Start(header_.first_mini_fat, root_.start, root_.size);
  return S_OK;
}

HRESULT Reader::ReadHeader() {
  uint8_t h[kHeaderSize];
  if (file_.size() < kHeaderSize) {
    return Fault(STG_E_INVALIDHEADER, "it is shorter than the 512-byte header");
  }
  size_t got = 0;
  HRESULT hr = file_.ReadRaw(0, h, kHeaderSize, &got);
  if (Failed(hr)) return hr;
  if (got != kHeaderSize || std::memcmp(h, kMagic, sizeof kMagic) != 0) {
    return Fault(STG_E_INVALIDHEADER, "the compound-file signature is missing");
  }
  header_ = Header::Read(h);
  // The byte-order mark and the major version are not checked (see
  // tolerance.h): the sector size alone decides the layout.
  const uint32_t sector_shift = header_.sector_shift;
  // The shift is an exponent: 9 gives 512-byte sectors and 12 gives 4096.
  if (sector_shift != 9 && sector_shift != 12) {
    return Corrupt("sector size 2^" + std::to_string(sector_shift) + " is not 512 or 4096");
  }
  if (header_.mini_sector_shift != kMiniSectorShift) {
    return Corrupt("the mini sector size is not 64");
  }
  if (header_.mini_stream_cutoff != kMiniStreamCutoff) {
    return Corrupt("the mini stream cutoff is not 4096");
  }
  // LayOut derives the sector count from the size taken by MeasureSize, and refuses a count above
  // kMaxRegSect.
  if (!file_.LayOut(sector_shift)) return Corrupt("the file is too large");
  if (header_.fat_sector_count == 0) return Corrupt("the header gives no FAT sector");
  return S_OK;
}

HRESULT Reader::ReadRoot() {
  DirEntry root;
  HRESULT hr = directory_.Open(header_.first_dir, &root);
  if (Failed(hr)) return hr;
  // The mini stream lies in sectors of this same file, so a larger size can only come from damage.
  // root_ is set only after this check.
  if (root.size > file_.size()) return Corrupt("the mini stream is larger than the file");
  root_ = std::move(root);
  return S_OK;
}

}  // namespace cfb
