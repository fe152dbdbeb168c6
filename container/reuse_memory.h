// Large work runs (an export of a thousand files) allocate and free buffers
// of megabytes per file. The C library by default hands such memory back to
// the system after each, and every next buffer then costs a page fault per
// page: a third of an export's time. This keeps freed memory for reuse.
#pragma once

namespace container {

// Process-wide and idempotent; does nothing where the C library has no such
// setting.
void KeepFreedMemoryForReuse();

}  // namespace container
