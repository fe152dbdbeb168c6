/*
 * Writes a compound file by hand, sector by sector, with two real streams and as many empty ones
 * as asked for. The place and size of every part are worked out first, because the header names
 * sectors that come later; the parts then go out in file order without seeking back. The root's
 * children are linked into one balanced red-black tree, built over sorted positions and then
 * translated to directory ids. Bad arguments and a failed write are thrown as exceptions.
 */
#include "tests/support/many_entries_file.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ert_test {
namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kEntry = 128;
// A FAT entry takes 4 bytes, so one sector describes 128 sectors.
constexpr uint32_t kPerFatSector = kSector / 4;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kNone = 0xFFFFFFFF;
constexpr uint32_t kFatMark = 0xFFFFFFFD, kDifatMark = 0xFFFFFFFC;

// Stores the low byte first. The string must already be long enough, since indexing does not grow
// it.
void Put16(std::string& out, size_t at, uint16_t v) {
  for (int i = 0; i < 2; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}
void Put32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}

struct Links {
  uint32_t left = kNone, right = kNone;
  bool red = false;
};

// A balanced tree over positions 0..count-1 (each split at its middle):
// every empty link lies at depth h or h + 1, so the nodes of the last,
// partly filled level are red and every path has the same black height.
uint32_t BalancedTree(uint32_t count, std::vector<Links>* out) {
  std::vector<Links>& links = *out;
  links.assign(count, Links{});
  // Counts the levels that are filled completely. For 5 nodes it ends at 2: positions 2, 1 and 4
  // fill depths 0 and 1, and positions 0 and 3 at depth 2 become red. For 7 nodes it ends at 3 and
  // no node is red.
  uint32_t full_levels = 0;
  while ((uint64_t{2} << full_levels) - 1 <= count) ++full_levels;
  struct Range {
    uint32_t begin, end, depth;
  };
  // The work list is a stack in three parallel vectors: the range, its parent and the side it
  // hangs on. They must be pushed and popped together.
  std::vector<Range> pending = {{0, count, 0}};
  uint32_t top = kNone;
  std::vector<uint32_t> parents = {kNone};
  std::vector<bool> as_left = {false};
  while (!pending.empty()) {
    const Range range = pending.back();
    const uint32_t parent = parents.back();
    const bool left = as_left.back();
    pending.pop_back();
    parents.pop_back();
    as_left.pop_back();
    // An empty range leaves the parent's link at kNone.
    if (range.begin >= range.end) continue;
    const uint32_t mid = range.begin + (range.end - range.begin) / 2;
    links[mid].red = range.depth == full_levels;
    // Only the whole range has no parent, so this sets the top once.
    if (parent == kNone) {
      top = mid;
    } else if (left) {
      links[parent].left = mid;
    } else {
      links[parent].right = mid;
    }
    pending.push_back({range.begin, mid, range.depth + 1});
    parents.push_back(mid);
    as_left.push_back(true);
    pending.push_back({mid + 1, range.end, range.depth + 1});
    parents.push_back(mid);
    as_left.push_back(false);
  }
  return top;
}

struct Element {
  std::string name;  // ASCII
  uint8_t type;      // 1 storage, 2 stream, 5 root
  uint32_t left = kNone, right = kNone, child = kNone;
  bool red = false;
  uint32_t start = kEndOfChain, size = 0;
};

// Writes into 128 bytes that must be zero beforehand: the high byte of each name unit and the
// closing zero unit are left as they are.
void WriteEntry(const Element& element, std::string& out, size_t at) {
  for (size_t i = 0; i < element.name.size(); ++i) {
    out[at + 2 * i] = element.name[i];
  }
  // An unused entry has no name and a zero length.
  if (!element.name.empty()) {
    // The length is in bytes and counts the closing zero unit: "Root Entry" has 10 characters and
    // gives 22.
    Put16(out, at + 0x40, static_cast<uint16_t>(2 * (element.name.size() + 1)));
  }
  out[at + 0x42] = static_cast<char>(element.type);
  out[at + 0x43] = element.red ? 0 : 1;
  Put32(out, at + 0x44, element.left);
  Put32(out, at + 0x48, element.right);
  Put32(out, at + 0x4C, element.child);
  Put32(out, at + 0x74, element.start);
  Put32(out, at + 0x78, element.size);
}

// "Element 0000000" on, made longer (up to 31 units) by dashes after
// "Element ".
std::string FillerName(uint32_t index, uint32_t units) {
  // Seven digits with leading zeros make the order of the names the order of the indexes. "Element
  // " and the digits are 15 units; 31 units add 16 dashes.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%07u", index);
  return "Element " + std::string(units - 15, '-') + digits;
}

}  // namespace

void WriteManyEntriesFile(const std::filesystem::path& file, uint32_t empty_streams,
                          std::string_view metadata, uint32_t name_units) {
  // The limits keep the parts in bounds: indexes stay within seven digits, a name is no shorter
  // than its 15 fixed units, and 31 units with the closing zero fill the 64 bytes of the name
  // field.
  if (metadata.size() > (1u << 20) || empty_streams > 9'999'999 || name_units < 15 ||
      name_units > 31) {
    throw std::invalid_argument("WriteManyEntriesFile: too much asked");
  }
  const std::string dialog = "{\"Dialog\",\"\"}";
  // From sector 0: the mini stream (the dialog in mini sector 0, below 4096
  // bytes the metadata from 1), the metadata's own sectors (from 4096
  // bytes), the mini FAT, the directory, the FAT, the DIFAT.
  const bool metadata_mini = metadata.size() < 4096;
  // Rounds up to mini sectors of 64 bytes: metadata of 100 bytes needs 2, so minis is 3, and those
  // 192 bytes take one sector.
  const uint32_t minis =
      1 + (metadata_mini ? static_cast<uint32_t>((metadata.size() + 63) / 64) : 0);
  const uint32_t mini_stream_sectors = (minis * 64 + kSector - 1) / kSector;
  const uint32_t first_metadata = mini_stream_sectors;
  const uint32_t metadata_sectors =
      metadata_mini ? 0 : static_cast<uint32_t>((metadata.size() + kSector - 1) / kSector);
  const uint32_t first_mini_fat = first_metadata + metadata_sectors;
  const uint32_t first_dir = first_mini_fat + 1;         // the mini FAT: at most 65 entries
  const uint64_t entries = uint64_t{3} + empty_streams;  // the root, two streams, the fillers
  const uint32_t dir_sectors = static_cast<uint32_t>((entries * kEntry + kSector - 1) / kSector);
  uint32_t fat_sectors = 1, difat_sectors = 0;
  // The FAT also describes its own sectors and the DIFAT's, so its size is raised until it
  // suffices. With 128 sectors before it, one FAT sector makes 129 in all and needs 2; with two
  // the total is 130, which 2 cover.
  for (;;) {
    // The header names the first 109 FAT sectors and each DIFAT sector 127 more: 110 to 236 FAT
    // sectors need one, 237 need two.
    difat_sectors = fat_sectors > 109 ? (fat_sectors - 109 + 126) / 127 : 0;
    const uint32_t total = first_dir + dir_sectors + fat_sectors + difat_sectors;
    const uint32_t needed = (total + kPerFatSector - 1) / kPerFatSector;
    if (needed <= fat_sectors) break;
    fat_sectors = needed;
  }
  const uint32_t first_fat = first_dir + dir_sectors;
  const uint32_t first_difat = first_fat + fat_sectors;

  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::string header(kSector, '\0');
  const char magic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  header.replace(0, 8, magic, 8);
  Put16(header, 0x18, 0x3E);
  Put16(header, 0x1A, 3);
  Put16(header, 0x1C, 0xFFFE);
  // Sizes are given as powers of two: 9 for the 512 bytes of a sector, 6 for the 64 of a mini
  // sector.
  Put16(header, 0x1E, 9);
  Put16(header, 0x20, 6);
  Put32(header, 0x2C, fat_sectors);
  Put32(header, 0x30, first_dir);
  // The same limit as in metadata_mini. The two must agree, or a reader would look for the
  // metadata in the wrong place.
  Put32(header, 0x38, 4096);
  Put32(header, 0x3C, first_mini_fat);
  Put32(header, 0x40, 1);
  Put32(header, 0x44, difat_sectors > 0 ? first_difat : kEndOfChain);
  Put32(header, 0x48, difat_sectors);
  for (uint32_t i = 0; i < 109; ++i) {
    Put32(header, 0x4C + 4 * i, i < fat_sectors ? first_fat + i : kFree);
  }
  out.write(header.data(), kSector);

  std::string mini_stream(uint64_t{mini_stream_sectors} * kSector, '\0');
  mini_stream.replace(0, dialog.size(), dialog);
  if (metadata_mini) mini_stream.replace(64, metadata.size(), metadata);
  out.write(mini_stream.data(), static_cast<std::streamsize>(mini_stream.size()));
  if (!metadata_mini) {
    std::string sectors(uint64_t{metadata_sectors} * kSector, '\0');
    sectors.replace(0, metadata.size(), metadata);
    out.write(sectors.data(), static_cast<std::streamsize>(sectors.size()));
  }
  // Filled with 0xFF, so entries not set below read as free.
  std::string sector(kSector, '\xFF');
  for (uint32_t k = 0; k < minis; ++k) {
    // Mini sector 0 is the dialog's whole chain, and the metadata's runs from 1. With minis at 3
    // the entries are end, 2, end.
    Put32(sector, 4 * k, k == 0 || k + 1 == minis ? kEndOfChain : k + 1);
  }
  out.write(sector.data(), kSector);

  // The root's children in the names' order (shorter first, then by
  // upper-cased units): the dialog (13 units), then the fillers and the
  // metadata (20), the fillers first unless they are longer.
  const uint32_t children = empty_streams + 2;
  const bool metadata_last = name_units <= 20;
  // Ids are fixed: 1 for the dialog, 2 for the metadata, 3 onwards for the fillers. With three
  // fillers, positions 0 to 4 give 1, 3, 4, 5, 2 when the metadata sorts last, and 1, 2, 3, 4, 5
  // otherwise.
  auto id_at = [&](uint32_t position) {
    if (position == 0) return 1u;
    if (metadata_last) return position == children - 1 ? 2u : position + 2;
    return position == 1 ? 2u : position + 1;
  };
  std::vector<Links> links;
  const uint32_t top = BalancedTree(children, &links);
  std::vector<Links> by_id(entries);
  for (uint32_t p = 0; p < children; ++p) {
    // The tree links positions while the directory links ids, so both the node and its two links
    // are translated.
    by_id[id_at(p)] = {links[p].left == kNone ? kNone : id_at(links[p].left),
                       links[p].right == kNone ? kNone : id_at(links[p].right), links[p].red};
  }
  links.clear();
  std::string block;
  // Runs over every slot of the directory's sectors, so those past the last entry are written as
  // unused. Entries are gathered in blocks of 256, or 64 sectors.
  for (uint64_t id = 0; id < uint64_t{dir_sectors} * (kSector / kEntry); ++id) {
    if (block.empty()) block.assign(64 * kSector, '\0');
    const size_t at = (id % (64 * kSector / kEntry)) * kEntry;
    Element element{"", 0};
    if (id == 0) {
      element = {"Root Entry", 5};
      element.child = id_at(top);
      // The root entry's start and size describe the mini stream, which begins at sector 0.
      element.start = 0;
      element.size = minis * 64;
    } else if (id < entries) {
      const uint32_t i = static_cast<uint32_t>(id);
      element = {i == 1   ? "Dialog Stream"
                 : i == 2 ? "Main MetaData Stream"
                          : FillerName(i - 3, name_units),
                 2};
      element.left = by_id[i].left;
      element.right = by_id[i].right;
      element.red = by_id[i].red;
      if (i == 1) {
        element.start = 0;
        element.size = static_cast<uint32_t>(dialog.size());
      }
      // Empty metadata keeps the defaults, size 0 and no first sector.
      if (i == 2 && !metadata.empty()) {
        element.start = metadata_mini ? 1 : first_metadata;
        element.size = static_cast<uint32_t>(metadata.size());
      }
    }
    WriteEntry(element, block, at);
    if ((id + 1) % (64 * kSector / kEntry) == 0) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  if (!block.empty()) {
    // The block always has its full length, so only the part in use is written: a directory of one
    // sector has 4 slots and gives 512 bytes.
    const size_t used = (uint64_t{dir_sectors} * (kSector / kEntry)) % (64 * kSector / kEntry);
    out.write(block.data(), static_cast<std::streamsize>(used * kEntry));
  }

  // The FAT: a chain each for the mini stream, the metadata, the mini FAT
  // and the directory, then the FAT's and the DIFAT's own sectors.
  std::vector<uint32_t> fat(uint64_t{fat_sectors} * kPerFatSector, kFree);
  auto chain = [&](uint32_t first, uint32_t end) {
    // Each sector names the next and the last one ends the chain. An empty range writes nothing,
    // as for metadata that lies in the mini stream.
    for (uint32_t s = first; s < end; ++s) fat[s] = s + 1 < end ? s + 1 : kEndOfChain;
  };
  chain(0, mini_stream_sectors);
  chain(first_metadata, first_mini_fat);
  chain(first_mini_fat, first_dir);
  chain(first_dir, first_fat);
  for (uint32_t s = 0; s < fat_sectors; ++s) fat[first_fat + s] = kFatMark;
  for (uint32_t s = 0; s < difat_sectors; ++s) fat[first_difat + s] = kDifatMark;
  std::string table(fat.size() * 4, '\0');
  for (size_t i = 0; i < fat.size(); ++i) Put32(table, 4 * i, fat[i]);
  out.write(table.data(), static_cast<std::streamsize>(table.size()));

  // The DIFAT: the FAT sectors past the header's 109, 127 per sector, the
  // last entry of each naming the next.
  for (uint32_t s = 0; s < difat_sectors; ++s) {
    // Cleared to free marks each time, because the last DIFAT sector may be only partly filled.
    sector.assign(kSector, '\xFF');
    for (uint32_t k = 0; k < 127; ++k) {
      const uint64_t index = 109 + uint64_t{s} * 127 + k;
      if (index < fat_sectors) Put32(sector, 4 * k, first_fat + static_cast<uint32_t>(index));
    }
    Put32(sector, 4 * 127, s + 1 < difat_sectors ? first_difat + s + 1 : kEndOfChain);
    out.write(sector.data(), kSector);
  }
  // A stream that failed to open or to write stays failed, so this one check covers all the writes
  // above.
  if (!out.flush()) throw std::runtime_error("WriteManyEntriesFile: cannot write " + file.string());
}

}  // namespace ert_test
