/*
 * Turns bytes into a lower-case hex digest through a GLib checksum, which GChecksumPtr frees after
 * its string is copied out.
 */
#include "core/runtime/Digest.h"

#include "core/runtime/GlibPtr.h"

namespace oriole {

std::string hexDigest(GChecksumType type, std::string_view bytes) {
    GChecksumPtr checksum(g_checksum_new(type));
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    return g_checksum_get_string(checksum.get());
}

std::string md5OfText(const std::string& text) {
    // A view built from c_str() ends at the first NUL, so bytes after an embedded NUL are not
    // hashed.
    return hexDigest(G_CHECKSUM_MD5, std::string_view(text.c_str()));
}

}  // namespace oriole
