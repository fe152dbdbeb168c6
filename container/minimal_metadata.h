// The built-in metadata stream: a complete "Main MetaData Stream" of a
// configuration that declares almost nothing, 1120 bytes, written byte for
// byte into files whose dialog needs no configuration metadata.
#pragma once

#include <string_view>

#include "container/cfb/cfb.h"

namespace container {

// The 1120 bytes (resources/minimal_metadata.bin, embedded at build time).
std::string_view MinimalMetaData();

// Writes the 1120 bytes into a freshly created, empty stream in one write.
// Raises Error when the write fails.
void WriteMinimalMetaData(cfb::IStream& stream);

}  // namespace container
