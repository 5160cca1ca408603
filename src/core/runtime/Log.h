// The two logs of the shell: the levelled logger (start-up and server messages) and the
// platform log (every other diagnostic). Both reach stderr; the platform log also reaches
// the journal when one is running.
#pragma once

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace oriole::log {

/// Installs the platform-log writer and the levelled logger with its console sink.
void init();
/// Flushes and stops the levelled logger (call before exiting the process).
void shutdown();

/// The levelled logger (asynchronous, console sink on stderr).
std::shared_ptr<spdlog::logger> levelled();

enum class Level { Error, Warning, Info, Debug };

/// Writes one line to the platform log.
void platform(Level level, std::string_view message);

/// Also hands every platform-log line to `capture` (tests read log lines this way); an empty
/// function stops capturing.
void setCaptureForTesting(std::function<void(Level, const std::string&)> capture);

template <typename... Args>
void info(fmt::format_string<Args...> f, Args&&... args) {
    platform(Level::Info, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(fmt::format_string<Args...> f, Args&&... args) {
    platform(Level::Warning, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void error(fmt::format_string<Args...> f, Args&&... args) {
    platform(Level::Error, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void debug(fmt::format_string<Args...> f, Args&&... args) {
    platform(Level::Debug, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace oriole::log
