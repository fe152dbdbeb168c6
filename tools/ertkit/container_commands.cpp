#include <cstdio>

#include "tools/ertkit/commands.h"

namespace ertkit {

int Tree(const Args&) {
  std::fputs("not built yet\n", stderr);
  return 2;
}

int Cat(const Args&) {
  std::fputs("not built yet\n", stderr);
  return 2;
}

int Pack(const Args&) {
  std::fputs("not built yet\n", stderr);
  return 2;
}

int Unpack(const Args&) {
  std::fputs("not built yet\n", stderr);
  return 2;
}

}  // namespace ertkit
