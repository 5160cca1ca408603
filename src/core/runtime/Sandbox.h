// Whether the shell runs sandboxed.
#pragma once

namespace oriole {

/// Whether the process runs inside Flatpak, the Linux sandbox; logged on every call
/// ("[SandboxEnabled] = 0/1").
bool sandboxEnabled();

}  // namespace oriole
