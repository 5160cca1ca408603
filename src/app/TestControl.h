// Developer and test hooks of the shell, off unless asked for:
// - ORIOLE_TEST_CONTROL=1: reads one command a line on stdin and answers one line
//   "oriole-test: <JSON>" on stdout ("state", "resize W H", "move X Y", "eval SCRIPT", "quit").
// - --screenshot FILE: saves a PNG of the main window once its page has loaded, then quits.
#pragma once

#include <string>

namespace oriole {

class AppDelegate;
class NotificationCenter;
namespace bridge {
class BridgeServer;
}
namespace gtk {
class WindowController;
}

namespace testcontrol {

/// Starts reading commands on stdin when ORIOLE_TEST_CONTROL is set: they act on `delegate`
/// and reach pages' bridge roots through `pages`; what `notifications` posts that tests wait
/// for is logged. All three outlive the application's main loop.
void startIfRequested(AppDelegate& delegate, NotificationCenter& notifications,
                      bridge::BridgeServer& pages);

/// Saves a PNG of the window to `path` after its page has loaded, then quits the application.
void screenshotWhenLoaded(gtk::WindowController& controller, const std::string& path);

}  // namespace testcontrol
}  // namespace oriole
