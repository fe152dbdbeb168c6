// Why a listed file was left as it was: the Russian text of its log line
// "<path>  пропущен: <reason>".
#pragma once

#include <string>

#include "container/cfb/cfb.h"

namespace ostrina {

// The file could not be opened as a compound file for reading and writing.
std::string OpenFailureReason(cfb::HRESULT hr);
// The root has no readable "Dialog Stream".
std::string DialogStreamReason(cfb::HRESULT hr);
// "Main MetaData Stream" could not be created again after its removal.
std::string MetadataStreamReason(cfb::HRESULT hr);
// The path is missing or names no regular file (a pipe, a device, a socket).
std::string NotFoundReason();
std::string NotRegularFileReason();
// The file's kind cannot be looked up (system_message says why).
std::string NoAccessReason(const std::string& system_message);

// "<path>  пропущен: <reason>".
std::string SkipLogLine(const std::string& path, const std::string& reason);

}  // namespace ostrina
