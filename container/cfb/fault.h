// The detail of the last failure in this thread ("FAT chain of sector 12
// loops"), so that the one error helper can say what exactly went wrong.
#pragma once

#include <string>

#include "container/cfb/cfb.h"

namespace cfb {

// Records the detail and returns hr, for `return Fault(STG_E_..., "...")`.
HRESULT Fault(HRESULT hr, std::string detail);
void ClearFault();

}  // namespace cfb
