// The embedded HTTP server that serves the web UI on loopback: libsoup on a thread and main
// context of its own, so requests are answered while the main thread is busy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace oriole::server {

/// The cookie the shell's web views carry to the server.
inline constexpr char kAccessCookieName[] = "oriole_access";

class HttpServer {
  public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    /// The DNS-SD service type advertised while running ("_http._tcp.").
    void setType(const std::string& type);
    /// The port to listen on; 0 (the default) lets the system choose a free one.
    void setPort(std::uint16_t port);
    /// Without a set port: the port tried first (the one the app had last time), so the
    /// page's origin stays the same from one start to the next.
    void setPreferredPort(std::uint16_t port);
    void setDocumentRoot(const std::string& root);
    /// Only requests that carry this cookie are answered; every other one gets 403.
    void setAccessCookie(const std::string& name, const std::string& value);

    /// Binds the port on 127.0.0.1 and [::1] (a loopback family the machine lacks is left
    /// out) and starts serving. A port that someone else holds on either address is not
    /// used: a set port fails the start, a free one is looked for again. On failure answers
    /// false with `error` saying why.
    bool start(std::string& error);
    /// Why the preferred port was not used ("" when it was, or when there was none).
    const std::string& preferredPortRefusal() const { return preferredPortRefusal_; }
    /// The bound port after a successful start; 0 before.
    std::uint16_t port() const;
    /// Closes the listening sockets and ends the server's thread.
    void stop();
    bool isRunning() const;

  private:
    struct Running;
    std::string type_;
    std::uint16_t requestedPort_ = 0;
    std::uint16_t preferredPort_ = 0;
    std::string preferredPortRefusal_;
    std::string documentRoot_;
    std::string cookieName_;
    std::string cookieValue_;
    std::uint16_t port_ = 0;
    std::unique_ptr<Running> running_;
};

}  // namespace oriole::server
