// What the fuzz targets share: a private HOME/XDG/TMPDIR tree, a main bundle inside it, and a
// log writer that keeps the shell's own diagnostics quiet but turns GLib criticals (which
// mean a programming fault) into a crash the fuzzer reports.
#pragma once

#include "core/config/Bundle.h"
#include "core/runtime/MainQueue.h"

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace oriole::fuzz {

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline GLogWriterOutput quietWriter(GLogLevelFlags level, const GLogField*, gsize, gpointer) {
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) std::abort();
    return G_LOG_WRITER_HANDLED;
}

/// The private tree, made once per process and removed at its exit: HOME, XDG_* and TMPDIR
/// point into it, and a bundle in it is the main bundle.
inline const std::filesystem::path& privateTree() {
    struct Tree {
        std::filesystem::path path;
        ~Tree() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Tree tree{[] {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "oriole-fuzz-XXXXXX").string();
        const fs::path base = g_mkdtemp(pattern.data());
        for (const auto& [name, sub] : {std::pair{"HOME", "home"},
                                        {"XDG_CONFIG_HOME", "home/.config"},
                                        {"XDG_DATA_HOME", "home/.local/share"},
                                        {"XDG_CACHE_HOME", "home/.cache"},
                                        {"XDG_STATE_HOME", "home/.local/state"},
                                        {"TMPDIR", "tmp"}}) {
            fs::create_directories(base / sub);
            g_setenv(name, (base / sub).c_str(), TRUE);
        }
        const fs::path bundle = base / "Fuzz.app";
        writeFile(bundle / "Contents" / "Info.json",
                  R"({"CFBundleName":"Fuzz","CFBundleIdentifier":"org.oriole.Fuzz"})");
        writeFile(bundle / "Contents" / "Resources" / "public" / "index.html", "<p>fuzz</p>");
        std::string error;
        if (auto opened = Bundle::open(bundle, error)) Bundle::setMain(std::move(*opened));
        g_log_set_writer_func(quietWriter, nullptr, nullptr);
        MainQueue::markMainThread();
        return base;
    }()};
    return tree.path;
}

/// Runs what is queued for the main loop, so that work an input started does not pile up.
inline void drainMainLoop() {
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

/// The lines of an input (a session of requests).
inline std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace oriole::fuzz
