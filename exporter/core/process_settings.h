// What belongs to the whole process rather than to one call of the core,
// set once by a program's main() before any work: how long a catalogue
// build waits after it has made the OutExtForms folder (the original
// program's 100 ms; none unless main sets it). The C library's memory
// setting for large runs is container::KeepFreedMemoryForReuse, called from
// main() too.
#pragma once

#include <chrono>

namespace karvel {

void SetPauseAfterCreatingExportDir(std::chrono::milliseconds pause);
std::chrono::milliseconds PauseAfterCreatingExportDir();

// The window's and ertkit's pause.
inline constexpr std::chrono::milliseconds kOriginalExportDirPause{100};

}  // namespace karvel
