#include "container/cfb/fault.h"

namespace cfb {
namespace {

struct LastFault {
  HRESULT hr = S_OK;
  std::string detail;
};

thread_local LastFault last_fault;

}  // namespace

HRESULT Fault(HRESULT hr, std::string detail) {
  last_fault.hr = hr;
  last_fault.detail = std::move(detail);
  return hr;
}

void ClearFault() {
  last_fault.hr = S_OK;
  last_fault.detail.clear();
}

std::string FailureDetail(HRESULT hr) {
  return last_fault.hr == hr && Failed(hr) ? last_fault.detail : std::string();
}

}  // namespace cfb
