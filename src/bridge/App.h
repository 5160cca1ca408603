// `oriole.app`: the application as a whole. Its identity from the information dictionary,
// control (quit, relaunch, activate, hide, attention), hand-offs to the desktop (URLs, files,
// other applications, mail), queries forwarded to Utils, and the desktop's happenings (sleep,
// wake, another application becoming active) as DOM events on the page's document.
#pragma once

#include "bridge/BridgeObject.h"
#include "bridge/Options.h"
#include "core/AppContext.h"
#include "core/Utils.h"
#include "core/runtime/NotificationCenter.h"
#include "core/script/ScriptTarget.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oriole::agent {
class AgentHelperRegistry;
}
namespace oriole::platform {
class AppServices;
class WebViewHost;
}  // namespace oriole::platform

namespace oriole::bridge {

/// Whether `text` has the form of an HTTP User-Agent header (products and comments), the only
/// form the web engine takes as a custom user agent.
bool isUserAgentHeader(const std::string& text);

class App : public BridgeObject {
  public:
    /// The root's `app`, for the root's web view.
    static std::shared_ptr<BridgeObject> create(WebViewDelegate& root);
    /// Observes the desktop's sleep, wake and activation notifications, then captures the
    /// information dictionary and the six text properties.
    static std::shared_ptr<App> initWithWebView(std::weak_ptr<ScriptTarget> webView,
                                                platform::WebViewHost* host, const AppContext& app);
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();

    // Information-dictionary texts, each the value as "%@" formats it ("(null)" when absent).
    nlohmann::json infoDictionary;
    std::string name, ver, build_ver, copyright, notes, identifier;

    // Control.
    void terminate();
    void relaunch();
    void activate();
    void hide();
    void unhide();
    void beep();
    void bounce();

    // Hand-offs; what the desktop answers is not reported.
    void open(const std::optional<std::string>& url);
    void launch(const std::optional<std::string>& applicationName);
    void openFile(const std::optional<std::string>& path);
    void sendEmail(const std::optional<std::string>& mailJSON);
    void sendEmailWithMail(const std::optional<std::string>& senderAddress,
                           const std::optional<std::string>& toAddress,
                           const std::optional<std::string>& subject,
                           const std::optional<std::string>& body);

    // Queries.
    bool isStartAtLogin();
    void setStartAtLogin(bool enabled);
    void setCustomUserAgent(const std::optional<std::string>& userAgent);
    double systemIdleTime();
    std::string getUserDefaultInfoString();

    // Agent-helper connections, by key.
    /// Registers the pair of `key` and `id` (service name); no when either is missing or
    /// empty, or the key is in use.
    bool registerNewXPCService(const Options& options);
    bool unRegisterXPCService(const std::optional<std::string>& key);
    bool hasXPCService(const std::optional<std::string>& key);
    void resumeXPCService(const std::optional<std::string>& key);
    void suspendXPCService(const std::optional<std::string>& key);
    void invalidateXPCService(const std::optional<std::string>& key);
    /// Sends `messageDic` through `xpc_key`'s connection; the page's `callback` gets
    /// {success: true, message} with the helper's answer, or {success: false, error} when the
    /// message could not be sent. An unregistered key sends and answers nothing.
    void sendMessageToXPCService(const Options& options);

    // The desktop's notifications.
    void receiveSleepNotification(const Notification& notification);
    void receiveWakeNotification(const Notification& notification);
    void receiveActivateNotification(const Notification& notification);

    /// "mailto:%@?Subject=%@&body=%@" with recipient, subject and body ("(null)" for a missing
    /// one), every space written as "%20".
    static std::string mailtoURL(const std::optional<std::string>& toAddress,
                                 const std::optional<std::string>& subject,
                                 const std::optional<std::string>& body);
    /// Whether the text is an absolute URL as written: a scheme, then only characters a URL
    /// may hold unescaped (letters, digits, "-._~:/?#[]@!$&'()*+,;=") and "%" followed by two
    /// hexadecimal digits; at most kMaxURLBytes long.
    static bool isValidURL(const std::string& text);
    static constexpr std::size_t kMaxURLBytes = 65536;
    /// The first address that does not begin with "127" and has four dot-separated pieces.
    static std::string firstLocalIPv4(const std::vector<std::string>& addresses);
    /// The host's interface addresses as texts, in the order the system lists them.
    static std::vector<std::string> hostAddresses();
    /// The bundle as a file URL, as the login item is kept for it.
    std::string bundleFileURL() const;

  private:
    App(std::weak_ptr<ScriptTarget> webView, platform::WebViewHost* host, const AppContext& app);
    platform::AppServices* services() const;
    Utils& utils() const { return *app_.utils; }
    agent::AgentHelperRegistry* helpers() const { return app_.agentHelpers; }

    std::weak_ptr<ScriptTarget> webView_;
    platform::WebViewHost* host_ = nullptr;
    const AppContext& app_;
    platform::Desktop* desktop_ = nullptr;
    NotificationCenter* workspaceCenter_ = nullptr;
    std::vector<NotificationCenter::Token> observers_;
};

}  // namespace oriole::bridge
