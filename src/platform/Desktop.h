// The one route from the bridge and the application to the desktop: small interfaces per
// service, implemented once for GTK (src/platform/gtk/GtkDesktop) and once as a fake for the
// tests (tests/unit/FakeDesktop.h). Bridge operations reach it through their call context.
// Add a service here when the first operation needs it.
#pragma once

#include "core/files/ImageFormat.h"
#include "platform/AppServices.h"
#include "platform/DesktopServices.h"
#include "platform/FileHandoff.h"
#include "platform/Panels.h"
#include "platform/WebViewHost.h"
#include "platform/Window.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// Images in memory: encoding one in a file format, and measuring one.
class Images {
  public:
    virtual ~Images() = default;
    /// The image `imageBytes` hold (any format the desktop reads) as the bytes of a file in
    /// `format`: a bitmap, or a PDF or EPS document that draws the image at its size. None
    /// when the bytes hold no image the desktop reads or it cannot be encoded.
    virtual std::optional<std::string> encodeImage(std::string_view imageBytes,
                                                   ImageFormat format) = 0;
    /// The size in points of the image `imageBytes` hold; none when they hold none.
    virtual std::optional<Size> imageSize(std::string_view imageBytes) = 0;
};

/// The installed fonts.
class Fonts {
  public:
    virtual ~Fonts() = default;
    /// One record per face: {"familyName", "displayName", "fontName"}, families in name order.
    virtual nlohmann::json fontRecords() = 0;
    /// The names of all installed fonts (the "fontName" of the records), in record order.
    virtual std::vector<std::string> fontNames() = 0;
    /// The names of the installed font families, in name order.
    virtual std::vector<std::string> familyNames() = 0;
    /// One entry per face of the family: [font name, style name, weight (0-15, 5 regular, 9
    /// bold), traits (italic 1, bold 2, expanded 0x20, condensed 0x40, fixed pitch 0x400)].
    /// None when no installed family has that name.
    virtual std::optional<nlohmann::json> familyMembers(const std::string& family) = 0;
    /// The default line height in points of the font named `fontName` (a font name of
    /// fontNames() or a family name) at `points`; none for a font that is not installed.
    virtual std::optional<double> defaultLineHeight(const std::string& fontName, double points) = 0;
};

/// The recent-documents list behind the application's open-recent menu: on this desktop the
/// application's own entries in the user's shared list of recently used files.
class RecentDocuments {
  public:
    virtual ~RecentDocuments() = default;
    /// Whether the application's list holds the file URI.
    virtual bool contains(const std::string& uri) = 0;
    /// Enters the file URI in the application's list; answers whether it is there.
    virtual bool add(const std::string& uri) = 0;
    /// Removes the application's entries; other applications' entries stay.
    virtual void clear() = 0;
    /// The most entries the list keeps.
    virtual std::size_t maximumCount() = 0;
};

/// Printing a page. Both run after the call that asked for them has been answered (the page's
/// web process renders what is printed) and report once printing has finished.
class Printing {
  public:
    virtual ~Printing() = default;
    /// The print dialog for the page `host` shows, then printing what the user chose; `done`
    /// hears whether anything was printed.
    virtual void printPage(WebViewHost* host, std::function<void(bool printed)> done) = 0;
    /// The page printed into a PDF file at `path` without a dialog; `done` hears whether the
    /// file was written, and why not.
    virtual void printPageToPdf(
        WebViewHost* host, const std::string& path,
        std::function<void(bool written, const std::string& error)> done) = 0;
};

class Desktop {
  public:
    virtual ~Desktop() = default;
    virtual Screens& screens() = 0;
    virtual FileImages& fileImages() = 0;
    virtual Images& images() = 0;
    virtual Fonts& fonts() = 0;
    virtual Panels& panels() = 0;
    virtual FileHandoff& fileHandoff() = 0;
    virtual AppServices& appServices() = 0;
    virtual RecentDocuments& recentDocuments() = 0;
    virtual Printing& printing() = 0;
    virtual DockTile& dockTile() = 0;
    virtual UserNotifications& userNotifications() = 0;
    virtual GrowlFramework& growl() = 0;
    virtual Sounds& sounds() = 0;
    virtual Clipboard& clipboard() = 0;
};

}  // namespace oriole::platform
