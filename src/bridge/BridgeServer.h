// The UI-process end of the bridge. Each page of a web process talks over its own Unix-domain
// connection, served by a thread of its own; the connection belongs to the page that proved
// itself through the web engine's own channel, and every request on it acts for that page.
#pragma once

#include "bridge/BridgeObject.h"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

    /// Pages are mapped to their web view's delegate by the web view's page id (main thread).
    void registerPage(std::uint64_t pageId, WebViewDelegate* delegate);
    void unregisterPage(std::uint64_t pageId);
    WebViewDelegate* delegateForPage(std::uint64_t pageId) const;
    /// Whether the page's web view shows a document of another origin than the application's:
    /// its calls are refused, whichever thread would answer them (main thread).
    void setPageForeign(std::uint64_t pageId, bool foreign);
    bool isPageForeign(std::uint64_t pageId) const;

    /// The web view of `pageId` received `nonce` from its own page through the web engine:
    /// the connection that presents it is that page's (main thread).
    void admit(const std::string& nonce, std::uint64_t pageId);
    /// Whether a text can be a page's nonce (32 lowercase hex digits).
    static bool isNonce(const std::string& text);

    /// Serves a connected socket that already belongs to `pageId` (tests); takes the fd.
    void serve(int fd, std::uint64_t pageId);

    /// Answers one request of `pageId` on the main thread; never throws. The page comes from
    /// the connection, never from the request text.
    std::string handle(std::uint64_t pageId, const std::string& request);
    Value handle(std::uint64_t pageId, const Value& request);

    /// Whether a page's call is being answered on the main thread right now (its web process
    /// is waiting).
    bool isHandling() const { return handling_ > 0; }

    /// Observes console messages reported by pages (tests and tools).
    std::function<void(const std::string& line)> onConsoleLine;

  private:
  public:
    struct Connection;

  private:
    BridgeServer() = default;

    void acceptLoop();
    void runConnection(std::shared_ptr<Connection> connection);
    bool waitForAdmission(Connection& connection);
    bool answerHere(Connection& connection, const Value& request, std::string& answer);
    void handOverToMain(const std::shared_ptr<Connection>& connection, Value request);
    bool respondOnMain(Connection& connection, const Value& request);
    static gboolean mainTurn(gpointer data);
    Value dispatch(std::uint64_t pageId, const Value& request);

    int listenFd_ = -1;
    std::string socketName_;
    mutable std::mutex pagesMutex_;
    std::map<std::uint64_t, WebViewDelegate*> pages_;
    std::set<std::uint64_t> foreignPages_;
    std::mutex admissionMutex_;
    std::condition_variable admitted_;
    std::map<std::string, std::uint64_t> nonces_;
    std::atomic<int> unbound_{0};
    int handling_ = 0;
};

}  // namespace oriole::bridge
