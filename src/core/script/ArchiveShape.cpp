/*
 * Walks the object graph of a binary property list straight from its bytes, so libplist reads only
 * lists that are well formed, acyclic, at most maxNesting containers deep and within a node
 * budget. It reads the trailer, classifies each object through the offset table, and runs a
 * depth-first walk on an explicit stack of frames. Per-object state records objects on the current
 * path (a cycle), done objects and unseen ones. Each finished object stores its height and its
 * node count, and both are folded into its parent.
 */
#include "core/script/ArchiveShape.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace oriole {
namespace {

// 2^21 = 2,097,152 nodes, counted as libplist would create them, with a shared object counted at
// every reference.
constexpr std::uint64_t kMaxArchiveNodes = std::uint64_t{1} << 21;

}  // namespace

// The walk keeps its own stack and measures each object once.

bool archiveShapeWithin(std::string_view bytes, int maxNesting) {
    constexpr std::size_t kTrailerSize = 32;
    // At least 8 magic bytes plus the 32-byte trailer, so 40 bytes.
    if (bytes.size() < kBplistMagic.size() + kTrailerSize) return false;
    const auto byteAt = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
    const auto readUnsigned = [&](std::uint64_t at, unsigned size, std::uint64_t& out) {
        if (at > bytes.size() || size > bytes.size() - at) return false;
        out = 0;
        for (unsigned i = 0; i < size; ++i) out = (out << 8) | byteAt(at + i);
        return true;
    };
    const std::size_t trailer = bytes.size() - kTrailerSize;
    // Trailer layout: byte 6 is the offset size, byte 7 the reference size, then 8-byte big-endian
    // object count, top object and offset-table position.
    const unsigned offsetSize = byteAt(trailer + 6);
    const unsigned refSize = byteAt(trailer + 7);
    std::uint64_t count = 0, top = 0, table = 0;
    readUnsigned(trailer + 8, 8, count);
    readUnsigned(trailer + 16, 8, top);
    readUnsigned(trailer + 24, 8, table);
    if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8) return false;
    // The table must lie before the trailer and have room for count offsets, and the top object
    // must exist.
    if (table >= trailer || count == 0 || count > (trailer - table) / offsetSize || top >= count)
        return false;

    // A container's references: where they start and how many there are (0 for a scalar).
    enum class Kind { Scalar, Container, Malformed };
    const auto kindOf = [&](std::uint64_t object, std::uint64_t& refsAt, std::uint64_t& refs) {
        std::uint64_t offset = 0;
        if (!readUnsigned(table + object * offsetSize, offsetSize, offset) || offset >= trailer)
            return Kind::Malformed;
        const std::uint8_t marker = byteAt(offset);
        const unsigned type = marker >> 4;
        // Arrays, ordered sets, sets and dictionaries hold references.
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD) return Kind::Scalar;
        // The low nibble holds the element count; 0x0F means a following integer object holds it
        // instead.
        std::uint64_t at = offset + 1, n = marker & 0x0F;
        if (n == 0x0F) {  // the count follows as an integer object
            if (at >= trailer || byteAt(at) >> 4 != 0x1) return Kind::Malformed;
            // The integer's low nibble is log2 of its width, so 0x11 gives a 2-byte count.
            const unsigned size = 1u << (byteAt(at) & 0x0F);
            if (size > 8 || !readUnsigned(at + 1, size, n)) return Kind::Malformed;
            at += 1 + size;
        }
        if (type == 0xD) {  // keys, then values
            // A dictionary stores n key references followed by n value references, so 2n
            // references are walked.
            if (n > std::numeric_limits<std::uint64_t>::max() / 2) return Kind::Malformed;
            n *= 2;
        }
        // All references must fit before the trailer, which keeps later reads inside the buffer.
        if (at > trailer || n > (trailer - at) / refSize) return Kind::Malformed;
        refsAt = at;
        refs = n;
        return Kind::Container;
    };

    enum : std::uint8_t { kUnseen, kOnPath, kDone };
    std::vector<std::uint8_t> state(count, kUnseen);
    std::vector<std::uint32_t> height(count, 0);
    std::vector<std::uint64_t> nodes(count, 0);
    struct Frame {
        std::uint64_t object, refsAt, refs, next = 0;
        std::uint32_t height = 0;
        std::uint64_t nodes = 1;
    };
    std::vector<Frame> path;
    // Adds a measured object to the container being walked.
    const auto addToParent = [&](std::uint64_t object) {
        if (path.empty()) return true;
        Frame& parent = path.back();
        parent.height = std::max(parent.height, height[object]);
        // Saturates at one over the limit, so repeated shared subtrees cannot overflow the sum.
        parent.nodes = std::min(kMaxArchiveNodes + 1, parent.nodes + nodes[object]);
        return parent.nodes <= kMaxArchiveNodes;
    };
    const auto enter = [&](std::uint64_t object) {
        if (state[object] == kOnPath) return false;  // a cycle
        // An object that is already measured is counted again at every reference, which models
        // libplist copying shared containers.
        if (state[object] == kDone) return addToParent(object);
        Frame frame{object, 0, 0};
        switch (kindOf(object, frame.refsAt, frame.refs)) {
            case Kind::Malformed:
                return false;
            case Kind::Scalar:
                state[object] = kDone;
                nodes[object] = 1;
                return addToParent(object);
            case Kind::Container:
                break;
        }
        // A new container is refused once the path already holds maxNesting of them.
        if (path.size() >= static_cast<std::size_t>(maxNesting)) return false;
        state[object] = kOnPath;
        path.push_back(frame);
        return true;
    };
    if (!enter(top)) return false;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == frame.refs) {
            const std::uint64_t object = frame.object;
            // One more than the tallest child. Scalars add height 0, so a list of scalars has
            // height 1.
            height[object] = frame.height + 1;
            nodes[object] = frame.nodes;
            state[object] = kDone;
            path.pop_back();
            if (!addToParent(object)) return false;
            continue;
        }
        std::uint64_t child = 0;
        if (!readUnsigned(frame.refsAt + frame.next * refSize, refSize, child) || child >= count)
            return false;
        ++frame.next;
        if (!enter(child)) return false;
    }
    // A shared container measured at a shallow place can sit deeper under another parent, so the
    // path limit alone does not bound the height.
    return height[top] <= static_cast<std::uint32_t>(maxNesting);
}

}  // namespace oriole
