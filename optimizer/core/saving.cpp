#include "optimizer/core/saving.h"

#include <cfenv>
#include <cmath>

namespace ostrina {

int SavingPercent(int64_t old_size, int64_t new_size) {
  // The quotient, the product and the rounding all depend on the rounding
  // mode: make it to nearest (ties to even) for the whole computation. The
  // volatile operands and result keep the arithmetic between the two mode
  // changes, where the compiler would otherwise be free to move it.
  const int previous_mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  volatile long double numerator = static_cast<long double>(new_size);
  volatile long double denominator = static_cast<long double>(old_size);
  const long double percent = numerator / denominator * 100.0L;
  volatile long double rounded = std::nearbyint(percent);
  std::fesetround(previous_mode);
  return 100 - static_cast<int>(rounded);
}

}  // namespace ostrina
