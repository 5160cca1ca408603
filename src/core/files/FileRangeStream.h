// A stream over a stretch of an open file, for answers that hand the engine a stream to read.
#pragma once

#include "core/runtime/GlibPtr.h"

#include <gio/gio.h>

#include <cstdint>

namespace oriole::files {

/// A stream of the `length` bytes of the open file `fd` from `offset` (fewer when the file
/// shrinks meanwhile, never more when it grows); it owns `fd` and closes it when closed or
/// freed. Reads position themselves (pread), and asynchronous reads run on GIO's worker
/// threads, so a reader on the main loop never waits on the disk.
GObjectPtr<GInputStream> fileRangeStream(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace oriole::files
