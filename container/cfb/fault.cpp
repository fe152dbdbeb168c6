#include "container/cfb/fault.h"

namespace cfb {

std::string FailureDetail(const HRESULT& hr) { return Failed(hr) ? hr.detail() : std::string(); }

}  // namespace cfb
