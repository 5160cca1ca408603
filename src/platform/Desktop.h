// The one route from the bridge and the application to the desktop: small interfaces per
// service, implemented once for GTK (src/platform/gtk/GtkDesktop) and once as a fake for the
// tests (tests/unit/FakeDesktop.h). Bridge operations reach it through their call context.
// Add a service here when the first operation needs it.
#pragma once

#include "platform/Panels.h"
#include "platform/FileHandoff.h"
#include "platform/AppServices.h"
#include "platform/Window.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace oriole::platform {

/// The screens the windows are on.
class Screens {
  public:
    virtual ~Screens() = default;
    /// The primary screen's area without panels and docks (script coordinates), or none.
    virtual std::optional<Rect> visibleFrame() = 0;
    /// The title-bar height of a standard titled window.
    virtual double standardTitleBarHeight() = 0;
};

/// Pictures of files.
class FileImages {
  public:
    virtual ~FileImages() = default;
    /// Writes the icon the desktop shows for `path`, `size` pixels square, as a PNG file.
    virtual bool renderIcon(const std::string& path, const std::string& pngOut, int size) = 0;
    /// Writes an image file of any format the desktop reads as a PNG file.
    virtual bool convertToPng(const std::string& image, const std::string& pngOut) = 0;
};

/// The installed fonts.
class Fonts {
  public:
    virtual ~Fonts() = default;
    /// One record per face: {"familyName", "displayName", "fontName"}, families in name order.
    virtual nlohmann::json fontRecords() = 0;
};

class Desktop {
  public:
    virtual ~Desktop() = default;
    virtual Screens& screens() = 0;
    virtual FileImages& fileImages() = 0;
    virtual Fonts& fonts() = 0;
    virtual Panels& panels() = 0;
    virtual FileHandoff& fileHandoff() = 0;
    virtual AppServices& appServices() = 0;
};

}  // namespace oriole::platform
