/*
 * Keeps a failure's text in a counted heap block; a result without text holds a null pointer
 * instead.
 */
#include "container/cfb/fault.h"

#include <atomic>

namespace cfb {

struct HRESULT::Detail {
  std::atomic<uint32_t> references{1};
  const std::string text;
};

HRESULT::HRESULT(StatusCode code, std::string detail)
    : code_(code), detail_(detail.empty() ? nullptr : new Detail{{1}, std::move(detail)}) {}

const std::string& HRESULT::detail() const {
  // Static, so the reference returned for a null detail_ outlives the call.
  static const std::string kNone;
  return detail_ ? detail_->text : kNone;
}

void HRESULT::Retain(Detail* detail) noexcept {
  detail->references.fetch_add(1, std::memory_order_relaxed);
}

void HRESULT::Release(Detail* detail) noexcept {
  // fetch_sub returns the count before the subtraction, so 1 means the last reference has gone.
  if (detail->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete detail;
}

std::string FailureDetail(const HRESULT& hr) { return Failed(hr) ? hr.detail() : std::string(); }

}  // namespace cfb
