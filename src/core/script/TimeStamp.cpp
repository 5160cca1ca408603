/*
 * Writes the current wall-clock time, as seconds since 2001, into a dictionary; a null value
 * becomes one.
 */
#include "core/script/TimeStamp.h"

#include <glib.h>

namespace oriole {

void addTimeStamp(nlohmann::json& dictionary) {
    if (!dictionary.is_object() && !dictionary.is_null()) return;
    const double now = static_cast<double>(g_get_real_time()) / G_USEC_PER_SEC;
    dictionary["timestramp"] = now - kAbsoluteTimeOffset;
}

}  // namespace oriole
