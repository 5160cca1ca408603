// The embedded HTTP server that serves the web UI on loopback: libsoup on a thread and main
// context of its own, so requests are answered while the main thread is busy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace oriole::server {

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
    void setDocumentRoot(const std::string& root);

    /// Binds 127.0.0.1 (and [::1] on the same port where it can) and starts serving. On
    /// failure answers false with `error` saying why.
    bool start(std::string& error);
    /// The bound port after a successful start; 0 before.
    std::uint16_t port() const;
    /// Closes the listening sockets and ends the server's thread.
    void stop();
    bool isRunning() const;

  private:
    struct Running;
    std::string type_;
    std::uint16_t requestedPort_ = 0;
    std::string documentRoot_;
    std::uint16_t port_ = 0;
    std::unique_ptr<Running> running_;
};

}  // namespace oriole::server
