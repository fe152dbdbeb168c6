// Writes the manual page ertkit(1) from its template and ertkit's own help
// texts, at build time:  ertkit_manpage TEMPLATE OUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tools/ertkit/usage.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: ertkit_manpage TEMPLATE OUT\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string page_template((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    std::fprintf(stderr, "ertkit_manpage: %s: cannot be read\n", argv[1]);
    return 3;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << ertkit::ManualPage(page_template);
  out.close();
  if (!out) {
    std::fprintf(stderr, "ertkit_manpage: %s: cannot be written\n", argv[2]);
    return 3;
  }
  return 0;
}
