// The application's recent documents on GtkRecentManager: its own entries (those registered
// under its application name) in the user's recently-used.xbel.
#pragma once

#include "platform/Desktop.h"

#include <set>
#include <string>
#include <vector>

namespace oriole::gtk {

class GtkRecentDocuments final : public platform::RecentDocuments {
  public:
    bool contains(const std::string& uri) override;
    bool add(const std::string& uri) override;
    void clear() override;
    std::size_t maximumCount() override;
};

/// GTK's file chooser enters every item the user chooses in the recent list on its own. While
/// one lives, a chooser runs; `forgetNewlyEntered` then takes out the chosen items the list did
/// not hold before, so items enter it only by the application's own rule.
class ChooserRecentGuard {
  public:
    ChooserRecentGuard();
    void forgetNewlyEntered(const std::vector<std::string>& paths) const;

  private:
    std::set<std::string> before_;
};

}  // namespace oriole::gtk
