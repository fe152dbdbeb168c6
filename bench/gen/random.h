// A small deterministic random source: the same seed gives the same files on
// every platform and standard library (std:: distributions do not promise
// that), so generated benchmarks can be compared across machines.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace gen {

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  // SplitMix64.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A value in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

  // A value in [lo, hi], both included; lo when hi < lo.
  int64_t Between(int64_t lo, int64_t hi) {
    if (hi <= lo) return lo;
    return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
  }

  bool Chance(double probability) { return Unit() < probability; }

  // Sizes of real streams are skewed: many small, a few large. A log-uniform
  // value in [lo, hi] has that shape.
  size_t LogUniform(size_t lo, size_t hi) {
    if (hi <= lo || lo == 0) return lo;
    const double a = std::log(static_cast<double>(lo));
    const double b = std::log(static_cast<double>(hi));
    const double value = std::exp(a + Unit() * (b - a));
    const size_t result = static_cast<size_t>(value);
    return result < lo ? lo : (result > hi ? hi : result);
  }

  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Next() % N];
  }

  // Bytes that look like compressed content: no structure, every value.
  std::string Bytes(size_t count) {
    std::string bytes(count, '\0');
    size_t i = 0;
    while (i < count) {
      uint64_t word = Next();
      for (int k = 0; k < 8 && i < count; ++k, ++i) {
        bytes[i] = static_cast<char>(word & 0xFF);
        word >>= 8;
      }
    }
    return bytes;
  }

  // An independent source for one part of a file, so that changing one
  // count does not change every other part.
  Random Fork(uint64_t salt) { return Random(Next() ^ (salt * 0xD1B54A32D192ED03ull)); }

 private:
  uint64_t state_;
};

}  // namespace gen
