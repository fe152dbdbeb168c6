#include <cstdio>

#include "tools/ertkit/commands.h"

namespace ertkit {

int List(const Args&) {
  std::fputs("not built yet\n", stderr);
  return 2;
}

int Export(const Args&) {
  std::fputs("not built yet\n", stderr);
  return 2;
}

}  // namespace ertkit
