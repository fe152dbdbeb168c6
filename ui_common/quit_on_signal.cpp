/*
 * Turns a termination signal into a byte in a pipe, which a socket notifier picks up in the event
 * loop to close the windows there.
 */
#include "ui_common/quit_on_signal.h"

#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>

namespace ui_common {
namespace {

int signal_pipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe; the event loop
// does the rest.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
}

}  // namespace

void QuitOnTerminationSignals() {
  // A second call finds the pipe open and changes nothing; if the pipe cannot be made, the signals
  // keep their present action.
  if (signal_pipe[0] >= 0 || pipe(signal_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char byte;
    [[maybe_unused]] const ssize_t got = read(signal_pipe[0], &byte, 1);
    QApplication::closeAllWindows();
  });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace ui_common
