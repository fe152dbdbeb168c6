#include "optimizer/core/saving.h"

#include <cfenv>
#include <cmath>

namespace ostrina {

int SavingPercent(int64_t old_size, int64_t new_size) {
  const long double ratio = static_cast<long double>(new_size) / static_cast<long double>(old_size);
  const long double percent = ratio * 100.0L;
  // nearbyint rounds in the current mode; make sure it is to nearest, ties to even.
  const int previous_mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const long double rounded = std::nearbyint(percent);
  std::fesetround(previous_mode);
  return 100 - static_cast<int>(rounded);
}

}  // namespace ostrina
