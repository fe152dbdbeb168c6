/*
 * Passes the program's arguments to ReadStartWords as UTF-8 and its answer back as Qt strings,
 * printing the usage line on the stream that answer names.
 */
#include "ui_common/start_argument.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui_common/core/start_words.h"

namespace ui_common {

StartArgument ReadStartArgument(const QStringList& arguments, const QString& usage) {
  std::vector<std::string> words;
  // Starts at 1: ReadStartWords expects the words after the program's name.
  for (qsizetype i = 1; i < arguments.size(); ++i) words.push_back(arguments[i].toStdString());
  const StartWords read = ReadStartWords(words, usage.toStdString());
  StartArgument start;
  start.exit_status = read.exit_status;
  if (read.exit_status) {
    std::fputs(QString::fromStdString(read.usage_line).toLocal8Bit().constData(),
               read.usage_to_stdout ? stdout : stderr);
  }
  start.path = QString::fromStdString(read.path);
  return start;
}

bool AnswerHelpWithoutDisplay(int argc, char** argv, const char* usage) {
  // Works on the raw argv, so no QCoreApplication is needed yet.
  if (argc != 2 || std::strcmp(argv[1], "--help") != 0) return false;
  std::printf("usage: %s\n", usage);
  return true;
}

}  // namespace ui_common
