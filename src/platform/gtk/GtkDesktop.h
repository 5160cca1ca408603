// The desktop services on GTK, Pango and GdkPixbuf.
#pragma once

#include "platform/Desktop.h"
#include "platform/gtk/CanberraSounds.h"
#include "platform/gtk/DbusNotifications.h"
#include "platform/gtk/GtkAppServices.h"
#include "platform/gtk/GtkClipboardText.h"
#include "platform/gtk/GtkFileHandoff.h"
#include "platform/gtk/GtkImages.h"
#include "platform/gtk/GtkPanels.h"
#include "platform/gtk/GtkPrinting.h"
#include "platform/gtk/GtkRecentDocuments.h"
#include "platform/gtk/LauncherBadge.h"

namespace oriole::gtk {

// Screens, FileImages and Fonts are private bases, since a class's base list defaults to private,
// so outside code reaches them only through the accessors below.
class GtkDesktop final : public platform::Desktop,
                         platform::Screens,
                         platform::FileImages,
                         platform::Fonts {
  public:
    /// The desktop of the application `bundle` names (`utils` gives its name); `notifications`
    /// hears that it hid and showed again. Use it after GTK is initialised.
    GtkDesktop(const Bundle& bundle, Utils& utils, NotificationCenter& notifications);

    // Converting to a private base is allowed inside a member, so screens(), fileImages() and
    // fonts() all return this same object.
    platform::Screens& screens() override { return *this; }
    platform::FileImages& fileImages() override { return *this; }
    platform::Images& images() override { return images_; }
    platform::Fonts& fonts() override { return *this; }
    platform::Panels& panels() override { return panels_; }
    platform::FileHandoff& fileHandoff() override { return fileHandoff_; }
    platform::AppServices& appServices() override { return appServices_; }
    platform::RecentDocuments& recentDocuments() override { return recentDocuments_; }
    platform::Printing& printing() override { return printing_; }
    platform::DockTile& dockTile() override { return badge_; }
    platform::UserNotifications& userNotifications() override { return notifications_; }
    platform::GrowlFramework& growl() override { return growl_; }
    platform::Sounds& sounds() override { return sounds_; }
    platform::Clipboard& clipboard() override { return clipboard_; }

  private:
    // These overrides are private but are still dispatched virtually when called through a
    // Screens, FileImages or Fonts reference.
    std::optional<platform::Rect> visibleFrame() override;
    double standardTitleBarHeight() override;
    bool renderIcon(const std::string& path, const std::string& pngOut, int size) override;
    bool convertToPng(const std::string& image, const std::string& pngOut) override;
    nlohmann::json fontRecords() override;
    std::vector<std::string> fontNames() override;
    std::vector<std::string> familyNames() override;
    std::optional<nlohmann::json> familyMembers(const std::string& family) override;
    std::optional<double> defaultLineHeight(const std::string& fontName, double points) override;

    // Construction follows this order, so appServices_ exists before badge_, notifications_ and
    // sounds_, and destruction runs in reverse.
    GtkFileHandoff fileHandoff_;
    GtkImages images_;
    GtkPanels panels_;
    // Also serves as the AppServices that appServices() returns, and receives the bundle, utils
    // and notification center the constructor was given.
    GtkAppServices appServices_;
    GtkRecentDocuments recentDocuments_;
    GtkPrinting printing_;
    LauncherBadge badge_;
    DbusNotifications notifications_;
    AbsentGrowlFramework growl_;
    CanberraSounds sounds_;
    // Holds no state; every read and write goes straight to the display's CLIPBOARD selection.
    GtkClipboardText clipboard_;
};

}  // namespace oriole::gtk
