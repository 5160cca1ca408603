/*
 * Sends every GLib structured log record through one writer that prints it to stderr with time,
 * domain, pid and level name, and hands it on to journald when the journal socket exists.
 * platform() maps this module's Level onto GLib flags and adds an ORIOLE_LEVEL field that the
 * writer prints instead of the name derived from the flags. A spdlog async logger is kept apart in
 * a mutex-guarded slot: levelled() builds it when the slot is empty, and shutdown() flushes it and
 * empties the slot before stopping spdlog. init() installs the writer only on its first call.
 */
#include "core/runtime/Log.h"

#include "core/runtime/GlibPtr.h"

#include <glib.h>
#include <spdlog/async.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace oriole::log {
namespace {

constexpr const char* kDomain = "Oriole";

bool journalAvailable() {
    // The socket is tested once per process because the result is a static, so a journal that
    // starts later is never noticed.
    static const bool available = g_file_test("/run/systemd/journal/socket", G_FILE_TEST_EXISTS);
    return available;
}

const char* levelName(GLogLevelFlags level) {
    if (level & G_LOG_LEVEL_ERROR) return "ERROR";
    if (level & G_LOG_LEVEL_CRITICAL) return "CRITICAL";
    if (level & G_LOG_LEVEL_WARNING) return "WARNING";
    if (level & G_LOG_LEVEL_MESSAGE) return "MESSAGE";
    if (level & G_LOG_LEVEL_INFO) return "INFO";
    return "DEBUG";
}

// Every level goes to stderr, whatever G_MESSAGES_DEBUG says: tests and users read it there.
GLogWriterOutput writeRecord(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    const char* domain = "";
    const char* message = "";
    const char* name = levelName(level);
    for (gsize i = 0; i < count; ++i) {
        // Only fields given with length -1 are read; those are NUL-terminated texts, while fields
        // with an explicit length may hold raw bytes.
        if (fields[i].length >= 0) continue;
        const auto* value = static_cast<const char*>(fields[i].value);
        // An ORIOLE_LEVEL field overrides the name taken from the flags, so an Error sent as a
        // GLib warning still prints as ERROR.
        if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0)
            domain = value;
        else if (g_strcmp0(fields[i].key, "MESSAGE") == 0)
            message = value;
        else if (g_strcmp0(fields[i].key, "ORIOLE_LEVEL") == 0)
            name = value;
    }
    // Other libraries' chatter below warning level follows G_MESSAGES_DEBUG as usual.
    if (g_strcmp0(domain, kDomain) != 0 &&
        !(level &
          (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE)) &&
        g_log_writer_default_would_drop(level, domain))
        return G_LOG_WRITER_HANDLED;
    // "%.12s" below keeps the first 12 characters of "%H:%M:%S.%f", so "12:34:56.789012" prints as
    // "12:34:56.789" (milliseconds).
    std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> now(g_date_time_new_now_local(),
                                                                 g_date_time_unref);
    GCharPtr stamp(g_date_time_format(now.get(), "%H:%M:%S.%f"));
    // A record with an empty domain is printed as "oriole".
    std::fprintf(stderr, "%.12s %s[%d] %s: %s\n", stamp.get(), domain[0] ? domain : "oriole",
                 static_cast<int>(getpid()), name, message);
    std::fflush(stderr);
    // The journal receives the record's own fields, PRIORITY and ORIOLE_LEVEL included.
    if (journalAvailable()) g_log_writer_journald(level, fields, count, nullptr);
    return G_LOG_WRITER_HANDLED;
}

std::shared_ptr<spdlog::logger> makeLevelled() {
    static std::once_flag poolOnce;
    // One process-wide pool with a queue of 8192 messages and one thread; with the block policy a
    // caller waits for room when the queue is full instead of losing a message.
    std::call_once(poolOnce, [] { spdlog::init_thread_pool(8192, 1); });
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    auto logger = std::make_shared<spdlog::async_logger>("oriole", sink, spdlog::thread_pool(),
                                                         spdlog::async_overflow_policy::block);
    logger->set_pattern("%H:%M:%S.%e oriole[%P] %^%l%$: %v");
    logger->set_level(spdlog::level::debug);
    // The level is debug, so every message triggers a flush.
    logger->flush_on(spdlog::level::debug);
    return logger;
}

std::mutex& levelledMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<spdlog::logger>& levelledSlot() {
    static std::shared_ptr<spdlog::logger> logger;
    return logger;
}

}  // namespace

void init() {
    static std::once_flag once;
    std::call_once(once, [] { g_log_set_writer_func(writeRecord, nullptr, nullptr); });
    // Also makes sure the levelled logger exists.
    levelled();
}

std::shared_ptr<spdlog::logger> levelled() {
    std::lock_guard lock(levelledMutex());
    auto& slot = levelledSlot();
    // Built on first request, and again after shutdown() has emptied the slot.
    if (!slot) slot = makeLevelled();
    return slot;
}

void shutdown() {
    {
        std::lock_guard lock(levelledMutex());
        if (auto& slot = levelledSlot()) slot->flush();
        // Reset while the lock is held, so a concurrent levelled() gets either the old logger or
        // builds a new one.
        levelledSlot().reset();
    }
    spdlog::shutdown();
}

namespace {
std::mutex& captureMutex() {
    static std::mutex m;
    return m;
}
std::function<void(Level, const std::string&)>& captureSlot() {
    static std::function<void(Level, const std::string&)> capture;
    return capture;
}
}  // namespace

void setCaptureForTesting(std::function<void(Level, const std::string&)> capture) {
    std::lock_guard lock(captureMutex());
    captureSlot() = std::move(capture);
}

void platform(Level level, std::string_view message) {
    {
        std::lock_guard lock(captureMutex());
        // The capture runs while captureMutex is held, so it must not itself write to the platform
        // log: std::mutex is not recursive.
        if (captureSlot()) captureSlot()(level, std::string(message));
    }
    // Errors travel as GLib warnings: GLib's own error and critical levels abort or are
    // reserved for programming faults, while ours are ordinary runtime failures.
    GLogLevelFlags flags = G_LOG_LEVEL_DEBUG;
    const char* name = "DEBUG";
    // Syslog priority numbers for the journal: 3 error, 4 warning, 6 info, 7 debug.
    const char* priority = "7";
    switch (level) {
        case Level::Error:
            flags = G_LOG_LEVEL_WARNING, name = "ERROR", priority = "3";
            break;
        case Level::Warning:
            flags = G_LOG_LEVEL_WARNING, name = "WARNING", priority = "4";
            break;
        case Level::Info:
            flags = G_LOG_LEVEL_INFO, name = "INFO", priority = "6";
            break;
        case Level::Debug:
            break;
    }
    // The view may lack a terminating NUL, and fields of length -1 must be NUL-terminated, so the
    // text is copied first.
    std::string text(message);
    const GLogField fields[] = {
        {"GLIB_DOMAIN", kDomain, -1},
        {"MESSAGE", text.c_str(), -1},
        {"PRIORITY", priority, -1},
        {"ORIOLE_LEVEL", name, -1},
    };
    g_log_structured_array(flags, fields, G_N_ELEMENTS(fields));
}

}  // namespace oriole::log
