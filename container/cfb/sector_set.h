// A set of sector numbers, kept in chunks that exist only where sectors are
// taken: its memory follows the sectors in use, not the file's logical size
// (a sparse file of a terabyte has two billion sector numbers).
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

namespace cfb {

class SectorSet {
 public:
  bool Contains(uint32_t sector) const {
    const auto it = chunks_.find(sector / kChunkBits);
    return it != chunks_.end() && (it->second[Word(sector)] & Bit(sector)) != 0;
  }
  void Insert(uint32_t sector) { chunks_[sector / kChunkBits][Word(sector)] |= Bit(sector); }
  void Erase(uint32_t sector) {
    const auto it = chunks_.find(sector / kChunkBits);
    if (it != chunks_.end()) it->second[Word(sector)] &= ~Bit(sector);
  }

 private:
  static constexpr uint32_t kChunkBits = 4096;
  using Chunk = std::array<uint64_t, kChunkBits / 64>;
  static size_t Word(uint32_t sector) { return (sector % kChunkBits) / 64; }
  static uint64_t Bit(uint32_t sector) { return uint64_t{1} << (sector % 64); }

  std::unordered_map<uint32_t, Chunk> chunks_;
};

}  // namespace cfb
