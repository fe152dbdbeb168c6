// What Windows refuses in a file name or reads as something else, for names
// taken from compound files that become file names.
#pragma once

#include <string_view>

namespace container {

// One of < > : " | ? *, which no Windows file name holds (':' would name an
// alternate data stream).
bool IsWindowsReservedSign(char c);

// A device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, any letter
// case) alone or before the first dot: such a file name opens the device.
bool IsWindowsDeviceName(std::string_view name);

}  // namespace container
