// The desktop services on GTK, Pango and GdkPixbuf.
#pragma once

#include "platform/Desktop.h"
#include "platform/gtk/GtkFileHandoff.h"
#include "platform/gtk/GtkRecentDocuments.h"

namespace oriole::gtk {

class GtkDesktop final : public platform::Desktop,
                         platform::Screens,
                         platform::FileImages,
                         platform::Fonts {
  public:
    /// The process's desktop; use it after GTK is initialised.
    static GtkDesktop& shared();

    platform::Screens& screens() override { return *this; }
    platform::FileImages& fileImages() override { return *this; }
    platform::Fonts& fonts() override { return *this; }
    platform::Panels& panels() override;
    platform::FileHandoff& fileHandoff() override { return fileHandoff_; }
    platform::AppServices& appServices() override;
    platform::RecentDocuments& recentDocuments() override { return recentDocuments_; }

  private:
    GtkDesktop() = default;
    std::optional<platform::Rect> visibleFrame() override;
    double standardTitleBarHeight() override;
    bool renderIcon(const std::string& path, const std::string& pngOut, int size) override;
    bool convertToPng(const std::string& image, const std::string& pngOut) override;
    nlohmann::json fontRecords() override;

    GtkFileHandoff fileHandoff_;
    GtkRecentDocuments recentDocuments_;
};

}  // namespace oriole::gtk
