/*
 * Writes one block of info lines about the process and its host: name, pid, a random UUID for this
 * process, the kernel's uname texts, processor counts and physical memory.
 */
#include "core/runtime/ProcessInfo.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"

#include <glib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace oriole {
namespace {

// A random UUID made once for the life of the process.
const std::string& processGuid() {
    // Made on first call and kept as a static, so every call returns the same UUID.
    static const std::string guid = takeString(g_uuid_string_random());
    return guid;
}

std::string osVersionText() {
    struct utsname names {};
    if (uname(&names) != 0) return "unknown";
    return std::string(names.sysname) + " " + names.release + " (" + names.version + ")";
}

unsigned long long physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 when it cannot tell, and the memory is then logged as 0.
    if (pages <= 0 || pageSize <= 0) return 0ULL;
    return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
}

}  // namespace

void logProcessInfo() {
    // Configured and online processor counts; either is logged as -1 when sysconf cannot tell.
    const long total = sysconf(_SC_NPROCESSORS_CONF);
    const long active = sysconf(_SC_NPROCESSORS_ONLN);
    const unsigned long long memory = physicalMemoryBytes();
    log::info("NSProcessInfo:");
    // The GNU program_invocation_short_name is argv[0] without its directories.
    log::info("\tProcess Name: {}", program_invocation_short_name);
    log::info("\tPID: {}", static_cast<int>(getpid()));
    log::info("\tProcess GUID: {}", processGuid());
    log::info("\tOS Version: {}", osVersionText());
    log::info("\tTotal Processors: {}", total);
    log::info("\tActive Processors: {}", active);
    log::info("\tTotal RAM: {} bytes", memory);
}

}  // namespace oriole
