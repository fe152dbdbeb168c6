// screenshot karvel MD OUT.png | screenshot ostrina DIR OUT.png
// Runs offscreen (QT_QPA_PLATFORM=offscreen) or under an X server.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "tools/screenshot/shots.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: screenshot karvel MD OUT.png | screenshot ostrina DIR OUT.png\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  QApplication app(argc, argv);
  if (std::strcmp(argv[1], "karvel") == 0) return ShotKarvel(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "ostrina") == 0) return ShotOstrina(argc - 2, argv + 2);
  return Usage();
}
