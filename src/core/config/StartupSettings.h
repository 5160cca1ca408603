// The application settings that start-up reads from AppExInfo, and the start URL they lead to.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oriole {

struct StartupSettings {
    std::optional<bool> enableShouldTerminateAfterLastWindowClosed;
    bool enableSpecPublic = false;
    std::string userSpecPublic;
    bool enableHttpServer = false;
    bool onlyBuildInServer = true;
    std::uint16_t serverPort = 0;
    std::optional<std::string> startPage;
    /// Serve the page through the app scheme (app://<bundle id>/) instead of from disk or
    /// the embedded server.
    bool enableAppScheme = false;
    /// More origins whose pages get the bridge ("*": every page), beside the app's own.
    std::vector<std::string> bridgeOrigins;

    /// Reads the keys in start-up order; absent keys keep their defaults. Text values go
    /// through `expand` (path macros). A value of the wrong shape logs one error line and
    /// leaves its key's default.
    static StartupSettings read(const nlohmann::json* appExInfo,
                                const std::function<std::string(const std::string&)>& expand);
};

enum class StartMode { BuiltInServer, ExternalServer, NoServer, AppScheme };

/// The folder the embedded server and the app scheme serve: `userSpecPublic` when
/// `enableSpecPublic` is on and it is not empty, else `bundlePublic`.
std::string documentRoot(const StartupSettings& settings, const std::string& bundlePublic);

/// The log line of a start mode.
const char* startModeLogLine(StartMode mode);

/// "http://localhost:<port>/index.html".
std::string builtInServerURL(std::uint16_t port);

/// Formats `format` with one unsigned 16-bit argument: the first integer conversion
/// (%hu, %u, %d, %i, with optional h/l/ll) receives `port`, "%%" gives "%", and everything else
/// stays as written. Never reads beyond its one argument.
std::string formatWithPort(const std::string& format, std::uint16_t port);

struct FileTests {
    std::function<bool(const std::string&)> isDir;
    std::function<bool(const std::string&)> isFile;
};

/// The page the main window loads in external-server and no-server modes (before it is
/// resolved against the bundle's resources).
std::string chooseStartPage(const StartupSettings& settings, StartMode mode, std::uint16_t port,
                            const FileTests& tests);

}  // namespace oriole
