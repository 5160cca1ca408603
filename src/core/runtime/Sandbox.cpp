#include "core/runtime/Sandbox.h"

#include "core/runtime/Log.h"

#include <glib.h>

namespace oriole {

bool sandboxEnabled() {
    // The Linux sandbox is Flatpak: its runtime marks every sandboxed process with this file.
    const bool sandboxed = g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS);
    log::info("[SandboxEnabled] = {}", sandboxed ? 1 : 0);
    return sandboxed;
}

}  // namespace oriole
