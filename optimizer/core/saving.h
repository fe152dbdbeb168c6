// The share of a file's size that an optimization saved.
#pragma once

#include <cstdint>

namespace ostrina {

// 100 - round(new / old * 100), the quotient and product in extended
// precision (long double), an exact half rounded to the even neighbour:
// 800 -> 208 gives 74, 800 -> 100 gives 88, 400 -> 399 gives 0.
// Only for new_size < old_size (so old_size > 0).
int SavingPercent(int64_t old_size, int64_t new_size);

}  // namespace ostrina
