// A compound file taken apart at byte level, independently of the library:
// for checking what the writer put on disk, and for making damaged files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace cfb::testing {

// Reads a compound file's header, FAT and directory straight from its bytes, so tests can look at
// sector numbers and tree links that the storage interface hides. The constructor builds on each
// step in turn: the sector size locates the FAT, the FAT gives the directory's chain, and the
// chain locates the entries. The integer helpers copy in the host's byte order and check no
// bounds.
inline uint32_t U32(const std::string& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
inline uint16_t U16(const std::string& b, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
inline void SetU32(std::string& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

struct RawEntry {
  std::u16string name;
  uint8_t type, color;
  uint32_t left, right, child, start;
  uint64_t size;
};

struct RawFile {
  std::string bytes;
  uint32_t sector_size = 512;
  std::vector<uint32_t> fat;
  std::vector<uint32_t> dir_chain;
  std::vector<RawEntry> entries;

  size_t SectorOffset(uint32_t sector) const { return (size_t{sector} + 1) * sector_size; }
  // With 512-byte sectors, entry 5 starts at byte 640 of the directory: chain index 1, offset 128.
  size_t EntryOffset(uint32_t id) const {
    return SectorOffset(dir_chain[id * 128 / sector_size]) + (id * 128) % sector_size;
  }

  // Assumes a well-formed file with at most 109 FAT sectors.
  explicit RawFile(std::string data) : bytes(std::move(data)) {
    sector_size = 1u << U16(bytes, 0x1E);
    const uint32_t fat_sectors = U32(bytes, 0x2C);
    for (uint32_t i = 0; i < fat_sectors && i < 109; ++i) {
      const uint32_t sector = U32(bytes, 0x4C + 4 * i);
      for (uint32_t k = 0; k < sector_size / 4; ++k)
        fat.push_back(U32(bytes, SectorOffset(sector) + 4 * k));
    }
    // The end-of-chain mark is larger than any FAT index and stops the walk; the length limit
    // stops a chain that loops.
    for (uint32_t s = U32(bytes, 0x30); s < fat.size() && dir_chain.size() < fat.size();
         s = fat[s]) {
      dir_chain.push_back(s);
    }
    for (uint32_t id = 0; id < dir_chain.size() * sector_size / 128; ++id) {
      const size_t at = EntryOffset(id);
      RawEntry e;
      // The stored length counts bytes including the terminator: "Ab" has 6, so k takes 0 and 2.
      for (size_t k = 0; k + 2 < U16(bytes, at + 0x40) && k < 64; k += 2)
        e.name += U16(bytes, at + k);
      e.type = static_cast<uint8_t>(bytes[at + 0x42]);
      e.color = static_cast<uint8_t>(bytes[at + 0x43]);
      e.left = U32(bytes, at + 0x44);
      e.right = U32(bytes, at + 0x48);
      e.child = U32(bytes, at + 0x4C);
      e.start = U32(bytes, at + 0x74);
      e.size = U32(bytes, at + 0x78);
      entries.push_back(e);
    }
  }

  // Index of the directory entry with this name.
  uint32_t EntryId(const std::u16string& name) const {
    for (uint32_t i = 0; i < entries.size(); ++i) {
      if (entries[i].name == name) return i;
    }
    ADD_FAILURE() << "no entry of that name";
    return 0;
  }
};

}  // namespace cfb::testing
