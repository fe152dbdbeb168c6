#include "ui_common/start_argument.h"

#include <cstdio>
#include <cstring>

namespace ui_common {

StartArgument ReadStartArgument(const QStringList& arguments, const QString& usage) {
  const QByteArray line = "usage: " + usage.toLocal8Bit() + "\n";
  QStringList rest = arguments.mid(1);
  // "--" ends the options: a file may be named "--help".
  const bool ended = !rest.isEmpty() && rest.first() == QStringLiteral("--");
  if (ended) rest.removeFirst();
  StartArgument start;
  if (!ended && rest.size() == 1 && rest.first() == QStringLiteral("--help")) {
    std::fputs(line.constData(), stdout);
    start.exit_status = 0;
  } else if (rest.size() > 1 || (!ended && !rest.isEmpty() && rest.first().startsWith('-'))) {
    std::fputs(line.constData(), stderr);
    start.exit_status = 2;
  } else if (!rest.isEmpty()) {
    start.path = rest.first();
  }
  return start;
}

bool AnswerHelpWithoutDisplay(int argc, char** argv, const char* usage) {
  if (argc != 2 || std::strcmp(argv[1], "--help") != 0) return false;
  std::printf("usage: %s\n", usage);
  return true;
}

}  // namespace ui_common
