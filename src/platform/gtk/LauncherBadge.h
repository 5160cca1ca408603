// The application's badge, published to the desktop's launcher through the launcher-entry
// signal on the session bus (com.canonical.Unity.LauncherEntry "Update": a count, shown when
// the badge text is a whole number).
#pragma once

#include "platform/DesktopServices.h"

#include <cstdint>
#include <optional>
#include <string>

namespace oriole::gtk {

class LauncherBadge final : public platform::DockTile {
  public:
    /// For the application whose desktop entry has the id `desktopId` (without ".desktop").
    explicit LauncherBadge(std::string desktopId);

    std::optional<std::string> badgeLabel() override { return label_; }
    void setBadgeLabel(const std::optional<std::string>& label) override;

    /// The count the launcher shows for a badge text: its value when the text is a whole
    /// number of decimal digits that fits 63 bits, else none (the count is hidden).
    static std::optional<std::int64_t> badgeCount(const std::optional<std::string>& label);

  private:
    void publish() const;

    std::string appURI_;
    std::string objectPath_;
    std::optional<std::string> label_;
};

}  // namespace oriole::gtk
