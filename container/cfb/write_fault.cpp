/*
 * Keeps one process-wide HRESULT in an atomic, initially 0 (S_OK), so threads can set and read it
 * concurrently.
 */
#include <atomic>

#include "container/cfb/os.h"

namespace cfb::os {
namespace {

std::atomic<uint32_t> injected{0};

}  // namespace

void InjectWriteFailure(HRESULT hr) { injected.store(static_cast<uint32_t>(hr)); }

HRESULT InjectedWriteFailure() { return static_cast<HRESULT>(injected.load()); }

}  // namespace cfb::os
