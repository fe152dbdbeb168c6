/*
 * Both commands ignore their arguments, print a notice to stderr and return 2.
 */
#include <cstdio>

#include "tools/ertkit/commands.h"

namespace ertkit {

int Gen(const Args&) {
  std::fputs("not built yet\n", stderr);
  return 2;
}

int Bench(const Args&) {
  std::fputs("not built yet\n", stderr);
  return 2;
}

}  // namespace ertkit
