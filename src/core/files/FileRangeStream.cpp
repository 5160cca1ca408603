/*
 * Defines a GInputStream subclass through G_DEFINE_TYPE. fileRangeStream fills in the descriptor,
 * the offset and the remaining count. Each read takes at most the remaining bytes with pread at
 * the tracked offset, and close or finalization releases the descriptor.
 */
#include "core/files/FileRangeStream.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace {

struct OrioleFileRangeStream {
    // The parent instance must come first so that GInputStream and GObject pointers can be cast to
    // this struct.
    GInputStream parent;
    // Holds -1 before fileRangeStream sets it and after it is closed.
    int fd;
    guint64 offset;
    guint64 remaining;
};

struct OrioleFileRangeStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(OrioleFileRangeStream, oriole_file_range_stream, G_TYPE_INPUT_STREAM)

OrioleFileRangeStream* self(GInputStream* stream) {
    return reinterpret_cast<OrioleFileRangeStream*>(stream);
}

void closeDescriptor(OrioleFileRangeStream* stream) {
    // Resetting to -1 turns the close in finalize, after an explicit close, into a no-op.
    if (stream->fd >= 0) ::close(stream->fd);
    stream->fd = -1;
}

gssize readRange(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    OrioleFileRangeStream* range = self(stream);
    if (range->remaining == 0 || count == 0) return 0;
    // Clamped to what the range has left: with offset 100, length 10 and a 4096-byte buffer, 10
    // bytes are read.
    const gsize wanted = gsize(std::min<guint64>(count, range->remaining));
    ssize_t got = 0;
    do {
        // pread leaves the descriptor's own position alone, so the offset is kept in the struct;
        // an interrupted call is retried.
        got = ::pread(range->fd, buffer, wanted, off_t(range->offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int code = errno;
        g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "cannot read: %s",
                    g_strerror(code));
        return -1;
    }
    if (got == 0) range->remaining = 0;  // the file shrank: the answer ends here
    range->offset += guint64(got);
    range->remaining -= std::min<guint64>(range->remaining, guint64(got));
    return got;
}

gboolean closeRange(GInputStream* stream, GCancellable*, GError**) {
    closeDescriptor(self(stream));
    return TRUE;
}

void finalizeRange(GObject* object) {
    closeDescriptor(reinterpret_cast<OrioleFileRangeStream*>(object));
    G_OBJECT_CLASS(oriole_file_range_stream_parent_class)->finalize(object);
}

void oriole_file_range_stream_class_init(OrioleFileRangeStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalizeRange;
    G_INPUT_STREAM_CLASS(klass)->read_fn = readRange;
    G_INPUT_STREAM_CLASS(klass)->close_fn = closeRange;
}

void oriole_file_range_stream_init(OrioleFileRangeStream* stream) {
    // Without this, a stream never handed a descriptor would close descriptor 0 when freed.
    stream->fd = -1;
}

}  // namespace

namespace oriole::files {

GObjectPtr<GInputStream> fileRangeStream(int fd, std::uint64_t offset, std::uint64_t length) {
    auto* stream = static_cast<OrioleFileRangeStream*>(
        g_object_new(oriole_file_range_stream_get_type(), nullptr));
    stream->fd = fd;
    stream->offset = offset;
    stream->remaining = length;
    return GObjectPtr<GInputStream>(G_INPUT_STREAM(stream));
}

}  // namespace oriole::files
