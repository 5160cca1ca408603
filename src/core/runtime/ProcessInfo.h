// The process report written when the shell's services are made.
#pragma once

namespace oriole {

/// Logs the process report: name, pid, a GUID made once per process, the operating system,
/// the processors and the memory.
void logProcessInfo();

}  // namespace oriole
