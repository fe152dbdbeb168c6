/*
 * Holds the pause as an atomic millisecond count, zero until set, so threads can read it without a
 * lock.
 */
#include "exporter/core/process_settings.h"

#include <atomic>

namespace karvel {
namespace {

std::atomic<std::chrono::milliseconds::rep> pause_ms{0};

}  // namespace

void SetPauseAfterCreatingExportDir(std::chrono::milliseconds pause) { pause_ms = pause.count(); }

std::chrono::milliseconds PauseAfterCreatingExportDir() {
  return std::chrono::milliseconds(pause_ms.load());
}

}  // namespace karvel
