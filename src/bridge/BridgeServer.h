// The UI-process end of the bridge: one Unix-domain socket connection per web process,
// requests read and answered on the main loop.
#pragma once

#include "bridge/BridgeObject.h"

#include <glib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace oriole::bridge {

class WebViewDelegate;

class BridgeServer {
  public:
    /// The process's server, listening once started.
    static BridgeServer& shared();

    /// Starts listening on a fresh abstract socket name; answers false (and logs) on failure.
    bool start();
    const std::string& socketName() const { return socketName_; }

    /// Pages are mapped to their web view's delegate by the web view's page id.
    void registerPage(std::uint64_t pageId, WebViewDelegate* delegate);
    void unregisterPage(std::uint64_t pageId);
    WebViewDelegate* delegateForPage(std::uint64_t pageId) const;

    /// Answers one request text (exposed for tests); never throws.
    std::string handle(const std::string& request);

    /// Whether a page's call is being answered right now (its web process is waiting).
    bool isHandling() const { return handling_ > 0; }

    /// Observes console messages reported by pages (tests and tools).
    std::function<void(const std::string& line)> onConsoleLine;

  private:
    struct Connection;
    static gboolean onAccept(gint fd, GIOCondition condition, gpointer self);
    static gboolean onReadable(gint fd, GIOCondition condition, gpointer connection);
    void closeConnection(Connection* connection);
    Value dispatch(const Value& request);
    static std::set<std::uint64_t> functionIds(const Value& args);

    int listenFd_ = -1;
    std::string socketName_;
    std::map<std::uint64_t, WebViewDelegate*> pages_;
    std::map<int, std::unique_ptr<Connection>> connections_;
    int handling_ = 0;
};

}  // namespace oriole::bridge
