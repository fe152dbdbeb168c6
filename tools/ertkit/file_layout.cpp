/*
 * Splits a compound file into its skeleton, the bytes that are not stream content, and joins
 * skeleton and streams again. Structure parses the header, allocation tables and directory of an
 * image and gives the byte ranges that the streams occupy. TakeLayout cuts those ranges out;
 * ApplyLayout lays the skeleton into a zeroed image, parses that to find the same ranges and fills
 * them from the elements. SerializeLayout and ParseLayout turn the skeleton into bytes and back. A
 * structure that cannot be followed gives an empty optional, not an exception.
 */
#include "tools/ertkit/file_layout.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace ertkit {
namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr char kMagic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr char kLayoutMagic[] = "ertkit layout 1\n";

// Reads a little-endian number from its top byte down: bytes 34 12 give 0x1234. There is no bounds
// check, so the caller must know that at + count lies within bytes.
uint64_t Get(std::string_view bytes, uint64_t at, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  }
  return value;
}

struct Range {
  uint64_t offset, length;
};

struct Place {
  bool storage = false;
  uint64_t size = 0;
  std::vector<Range> ranges;  // the stream's content in file order of its chain
};
using Places = std::map<ElementKey, Place>;

// Follows the structure of a compound file image. Any inconsistency gives
// nothing: the caller then keeps no layout.
class Structure {
 public:
  explicit Structure(std::string_view image) : image_(image) {}

  std::optional<Places> Read() {
    // The last header field read is the 109th table slot, at 0x4C + 4 * 108 = 508, so 512 bytes
    // cover them all.
    if (image_.size() < 512 || image_.substr(0, 8) != std::string_view(kMagic, 8)) return {};
    const uint64_t shift = Get(image_, 0x1E, 2);
    if (shift != 9 && shift != 12) return {};
    sector_ = uint64_t{1} << shift;
    if (Get(image_, 0x20, 2) != 6) return {};
    version3_ = Get(image_, 0x1A, 2) == 3;
    // Counts a short last sector and leaves out the header's: 1300 bytes in sectors of 512 round
    // up to 3, which gives 2.
    sectors_ = (image_.size() + sector_ - 1) / sector_ - 1;
    cutoff_ = Get(image_, 0x38, 4);
    if (!ReadFat()) return {};
    std::vector<uint32_t> dir;
    if (!Chain(static_cast<uint32_t>(Get(image_, 0x30, 4)), &dir)) return {};
    entries_ = dir.size() * (sector_ / 128);
    dir_ = dir;
    if (!ReadMini()) return {};
    return Walk();
  }

 private:
  bool Fits(uint32_t sector) const { return sector < sectors_; }
  // The header takes up one whole sector, so sector 3 of 512 bytes begins at 2048.
  uint64_t Offset(uint32_t sector) const { return (uint64_t{sector} + 1) * sector_; }
  // A sector's bytes; a last sector short of full size reads as zeros.
  std::string SectorBytes(uint32_t sector) const {
    std::string bytes(image_.substr(Offset(sector), sector_));
    bytes.resize(sector_, '\0');
    return bytes;
  }

  // The first 109 FAT sector numbers stand in the header; further ones come from a chain of DIFAT
  // sectors, whose last number links to the next. A 512-byte sector gives 127 numbers, so a count
  // of 120 takes 109 from the header and 11 from the first such sector. A link that repeats or
  // leaves the image gives false.
  bool ReadFat() {
    const uint64_t fat_count = Get(image_, 0x2C, 4);
    std::vector<uint32_t> fat_sectors;
    for (int i = 0; i < 109 && fat_sectors.size() < fat_count; ++i) {
      fat_sectors.push_back(static_cast<uint32_t>(Get(image_, 0x4C + 4 * i, 4)));
    }
    uint32_t difat = static_cast<uint32_t>(Get(image_, 0x44, 4));
    std::set<uint32_t> seen;
    while (fat_sectors.size() < fat_count) {
      if (!Fits(difat) || !seen.insert(difat).second) return false;
      const std::string bytes = SectorBytes(difat);
      const uint64_t per = sector_ / 4;
      for (uint64_t i = 0; i + 1 < per && fat_sectors.size() < fat_count; ++i) {
        fat_sectors.push_back(static_cast<uint32_t>(Get(bytes, 4 * i, 4)));
      }
      difat = static_cast<uint32_t>(Get(bytes, sector_ - 4, 4));
    }
    if (fat_sectors.size() > sectors_) return false;
    for (uint32_t sector : fat_sectors) {
      if (!Fits(sector)) return false;
      const std::string bytes = SectorBytes(sector);
      for (uint64_t i = 0; i < sector_ / 4; ++i)
        fat_.push_back(static_cast<uint32_t>(Get(bytes, 4 * i, 4)));
    }
    return true;
  }

  // Appends the sectors from start up to the end mark: with fat_[5] = 6 and fat_[6] = kEndOfChain,
  // start 5 gives 5, 6. A start that is itself the end mark gives an empty chain and true. seen
  // stops a loop; on false, out may hold the part followed so far.
  bool Chain(uint32_t start, std::vector<uint32_t>* out) const {
    std::vector<bool> seen(sectors_);
    for (uint32_t s = start; s != kEndOfChain;) {
      if (!Fits(s) || s >= fat_.size() || seen[s]) return false;
      seen[s] = true;
      out->push_back(s);
      s = fat_[s];
    }
    return true;
  }

  // index must be below entries_. With 512-byte sectors entry 6 is in the second directory sector
  // at byte 256; an entry cut off by the end of the image gives an empty view.
  std::string_view Entry(uint64_t index) const {
    const uint64_t per = sector_ / 128;
    const uint64_t at = Offset(dir_[index / per]) + (index % per) * 128;
    if (at + 128 > image_.size()) return {};
    return image_.substr(at, 128);
  }
  uint64_t EntrySize(std::string_view e) const { return Get(e, 0x78, version3_ ? 4 : 8); }

  bool ReadMini() {
    if (entries_ == 0 || Entry(0).empty()) return false;
    const std::string_view root = Entry(0);
    mini_size_ = EntrySize(root);
    if (mini_size_ > 0 && !Chain(static_cast<uint32_t>(Get(root, 0x74, 4)), &mini_stream_)) {
      return false;
    }
    // Keeps the index at / sector_ into mini_stream_ in Ranges within bounds.
    if (mini_stream_.size() * sector_ < mini_size_) return false;
    std::vector<uint32_t> mini_fat_sectors;
    const uint32_t first = static_cast<uint32_t>(Get(image_, 0x3C, 4));
    if (first != kEndOfChain && first != kNoStream && !Chain(first, &mini_fat_sectors))
      return false;
    for (uint32_t sector : mini_fat_sectors) {
      const std::string bytes = SectorBytes(sector);
      for (uint64_t i = 0; i < sector_ / 4; ++i)
        mini_fat_.push_back(static_cast<uint32_t>(Get(bytes, 4 * i, 4)));
    }
    return true;
  }

  bool Ranges(std::string_view e, Place* place) const {
    place->size = EntrySize(e);
    if (place->size == 0) return true;
    uint64_t left = place->size;
    uint32_t s = static_cast<uint32_t>(Get(e, 0x74, 4));
    if (place->size < cutoff_) {
      std::set<uint32_t> seen;
      while (left > 0) {
        if (s >= mini_fat_.size() || !seen.insert(s).second) return false;
        // Mini sector 10 starts at byte 640 of the mini stream; with 512-byte sectors that is byte
        // 128 of its second sector.
        const uint64_t at = uint64_t{s} * 64;
        if (at + 64 > mini_size_) return false;
        const uint64_t take = std::min<uint64_t>(64, left);
        place->ranges.push_back({Offset(mini_stream_[at / sector_]) + at % sector_, take});
        left -= take;
        s = mini_fat_[s];
      }
      return true;
    }
    std::vector<uint32_t> chain;
    if (!Chain(s, &chain) || chain.size() * sector_ < place->size) return false;
    for (uint32_t sector : chain) {
      if (left == 0) break;
      // The last range stops at the stream's end: 5000 bytes in 512-byte sectors make nine full
      // ranges and one of 392. The slack after it stays out of the ranges and so falls to the
      // skeleton.
      const uint64_t take = std::min<uint64_t>(sector_, left);
      place->ranges.push_back({Offset(sector), take});
      left -= take;
    }
    return true;
  }

  // Every element reachable from the root, each entry at most once.
  std::optional<Places> Walk() const {
    // Siblings hang together as a tree through the links at 0x44 and 0x48 and share a parent key;
    // the link at 0x4C leads to a storage's children, which get the storage's own key as parent.
    Places places;
    std::vector<bool> seen(entries_);
    seen[0] = true;
    struct Item {
      uint32_t entry;
      ElementKey parent;
    };
    std::vector<Item> todo;
    const uint32_t root_child = static_cast<uint32_t>(Get(Entry(0), 0x4C, 4));
    if (root_child != kNoStream) todo.push_back({root_child, {}});
    while (!todo.empty()) {
      Item item = std::move(todo.back());
      todo.pop_back();
      if (item.entry >= entries_ || seen[item.entry]) return {};
      seen[item.entry] = true;
      const std::string_view e = Entry(item.entry);
      if (e.empty()) return {};
      const uint64_t name_bytes = Get(e, 0x40, 2);
      if (name_bytes > 64 || name_bytes % 2 != 0) return {};
      std::u16string name;
      // The length counts the closing zero, which the loop leaves off: 10 bytes give 4 characters.
      for (uint64_t i = 0; i + 2 < name_bytes; i += 2) name += static_cast<char16_t>(Get(e, i, 2));
      ElementKey key = item.parent;
      key.push_back(name);
      const uint8_t type = static_cast<uint8_t>(e[0x42]);
      Place place;
      if (type == 1) {
        place.storage = true;
        const uint32_t child = static_cast<uint32_t>(Get(e, 0x4C, 4));
        if (child != kNoStream) todo.push_back({child, key});
      } else if (type != 2 || !Ranges(e, &place)) {
        return {};
      }
      for (uint32_t link : {Get(e, 0x44, 4), Get(e, 0x48, 4)}) {
        if (link != kNoStream) todo.push_back({link, item.parent});
      }
      if (!places.emplace(std::move(key), std::move(place)).second) return {};
    }
    return places;
  }

  std::string_view image_;
  uint64_t sector_ = 512, sectors_ = 0, cutoff_ = 4096, entries_ = 0, mini_size_ = 0;
  bool version3_ = true;
  std::vector<uint32_t> fat_, mini_fat_, dir_, mini_stream_;
};

// Walks both maps in step, which works because they sort by the same key. Equal stream sizes are
// what lets Fill copy without checking the source.
bool SameElements(const Places& places, const ElementContents& elements) {
  if (places.size() != elements.size()) return false;
  auto place = places.begin();
  for (const auto& [key, element] : elements) {
    if (place->first != key || place->second.storage != element.storage) return false;
    if (!element.storage && place->second.size != element.bytes.size()) return false;
    ++place;
  }
  return true;
}

std::optional<std::string> Fill(std::string image, const Places& places,
                                const ElementContents& elements) {
  for (const auto& [key, place] : places) {
    const std::string& bytes = elements.at(key).bytes;
    uint64_t at = 0;
    for (const Range& range : place.ranges) {
      if (range.offset > image.size() || range.length > image.size() - range.offset) return {};
      std::memcpy(image.data() + range.offset, bytes.data() + at, range.length);
      at += range.length;
    }
  }
  return image;
}

// Bytes outside the runs stay zero. The runs must lie within file_size, as those from TakeLayout
// and ParseLayoutLf do.
std::string Image(const FileLayout& layout) {
  std::string image(layout.file_size, '\0');
  for (const auto& [offset, bytes] : layout.runs) image.replace(offset, bytes.size(), bytes);
  return image;
}

}  // namespace

std::optional<FileLayout> TakeLayout(std::string_view file, const ElementContents& elements) {
  std::optional<Places> places = Structure(file).Read();
  if (!places || !SameElements(*places, elements)) return {};
  std::vector<Range> content;
  for (const auto& [key, place] : *places) {
    content.insert(content.end(), place.ranges.begin(), place.ranges.end());
  }
  std::sort(content.begin(), content.end(),
            [](const Range& a, const Range& b) { return a.offset < b.offset; });
  FileLayout layout;
  layout.file_size = file.size();
  uint64_t at = 0;
  // Copies the gaps between content ranges: in a 2048-byte file with one range of 300 bytes at
  // 1024, the runs are bytes 0 to 1023 and 1324 to 2047. Ranges that touch leave no run between
  // them.
  for (const Range& range : content) {
    if (range.offset < at || range.offset + range.length > file.size()) return {};  // overlap
    if (range.offset > at)
      layout.runs.emplace_back(at, std::string(file.substr(at, range.offset - at)));
    at = range.offset + range.length;
  }
  if (at < file.size()) layout.runs.emplace_back(at, std::string(file.substr(at)));
  // Kept only when it proves itself: the skeleton and the streams as the
  // library read them give the file back exactly.
  std::optional<std::string> again = ApplyLayout(layout, elements);
  if (!again || *again != file) return {};
  return layout;
}

std::optional<std::string> ApplyLayout(const FileLayout& layout, const ElementContents& elements) {
  // The file holds the skeleton and the streams, nothing more: a damaged
  // layout cannot make it larger.
  uint64_t bound = 0;
  for (const auto& run : layout.runs) bound += run.second.size();
  for (const auto& [key, element] : elements) bound += element.bytes.size();
  if (layout.file_size > bound) return {};
  std::string image = Image(layout);
  // The places are found by parsing the image while its stream content is still zero, as the
  // header, tables and directory come from the runs.
  std::optional<Places> places = Structure(image).Read();
  if (!places || !SameElements(*places, elements)) return {};
  return Fill(std::move(image), *places, elements);
}

// Writes the first line, the file size and the run count, then offset, length and bytes of each
// run; numbers take 8 bytes, low byte first, on any machine.
std::string SerializeLayout(const FileLayout& layout) {
  std::string out = kLayoutMagic;
  auto put = [&out](uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  put(layout.file_size);
  put(layout.runs.size());
  for (const auto& [offset, bytes] : layout.runs) {
    put(offset);
    put(bytes.size());
    out += bytes;
  }
  return out;
}

namespace {

// Accepts runs in rising order, without overlap and inside file_size, and no bytes left over at
// the end.
std::optional<FileLayout> ParseLayoutLf(std::string_view bytes) {
  const std::string_view magic = kLayoutMagic;
  if (!bytes.starts_with(magic)) return {};
  uint64_t at = magic.size();
  auto get = [&](uint64_t* value) {
    if (bytes.size() - at < 8) return false;
    *value = Get(bytes, at, 8);
    at += 8;
    return true;
  };
  FileLayout layout;
  uint64_t count = 0;
  if (!get(&layout.file_size) || !get(&count)) return {};
  // The image is built whole in memory: no larger than the layout could describe.
  if (layout.file_size > (uint64_t{1} << 40)) return {};
  uint64_t end = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t offset = 0, length = 0;
    if (!get(&offset) || !get(&length) || length > bytes.size() - at) return {};
    if (offset < end || offset > layout.file_size || length > layout.file_size - offset) return {};
    layout.runs.emplace_back(offset, std::string(bytes.substr(at, length)));
    at += length;
    end = offset + length;
  }
  if (at != bytes.size()) return {};
  return layout;
}

}  // namespace

// Tries the bytes as they are, then with the first line alone restored, then with each CR LF
// turned into LF. The order matters, since a run may hold a CR LF of its own that the last step
// would shorten.
std::optional<FileLayout> ParseLayout(std::string_view bytes) {
  if (std::optional<FileLayout> layout = ParseLayoutLf(bytes)) return layout;
  // Its first line ends in CR LF once an editor or git's autocrlf has had the
  // file, which may have turned every LF byte after it as well.
  constexpr std::string_view kCrLfMagic = "ertkit layout 1\r\n";
  if (!bytes.starts_with(kCrLfMagic)) return {};
  const std::string rest(bytes.substr(kCrLfMagic.size()));
  if (std::optional<FileLayout> layout = ParseLayoutLf(kLayoutMagic + rest)) return layout;
  std::string lf;
  lf.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) lf += bytes[i];
  }
  return ParseLayoutLf(lf);
}

}  // namespace ertkit
