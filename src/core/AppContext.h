// The application's services, made once in `main` and handed down: to the application
// delegate, to every web view's bridge root and from there to each call's `CallContext`.
// Code reaches a service through the context it was given, never through a process-wide
// accessor; the accessors the script API names (`Utils.sharedInstance` and the like) only
// forward to the context `main` installed.
#pragma once

namespace oriole {

class Bundle;
class Utils;
class DefaultsStore;
class NotificationCenter;

namespace platform {
class Desktop;
class MenuTags;
}  // namespace platform
namespace server {
class HttpServer;
}
namespace agent {
class AgentHelperRegistry;
}

struct AppContext {
    /// The application bundle: its folders, information dictionary and configuration.
    const Bundle* bundle = nullptr;
    /// The script API's façade over configuration, identity, directories and files.
    Utils* utils = nullptr;
    /// The application's user defaults.
    DefaultsStore* defaults = nullptr;
    /// The application's own notifications (start-up, termination, plug-in messages).
    NotificationCenter* notifications = nullptr;
    /// The desktop services (screens, panels, fonts, hand-offs, application services).
    platform::Desktop* desktop = nullptr;
    /// The main menu's items by tag and its run-time actions; set by the application delegate.
    platform::MenuTags* menus = nullptr;
    /// The embedded server while one runs; set by start-up.
    server::HttpServer* server = nullptr;
    /// The agent-helper connections by key; the default one is registered when it is made.
    agent::AgentHelperRegistry* agentHelpers = nullptr;

    /// The context `main` installed, for the accessors that forward to it; none before.
    static AppContext* installed();
    static void install(AppContext* context);
};

}  // namespace oriole
