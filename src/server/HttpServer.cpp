#include "server/HttpServer.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "server/RequestRules.h"
#include "server/ServiceAdvertiser.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <thread>
#include <vector>

namespace oriole::server {
namespace {

// Requests asking for more than this are refused: nothing a page loads needs them, and each
// range costs a copy of the file.
constexpr std::size_t kMaxRanges = 16;
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
constexpr std::size_t kMaxStartPageBytes = 16 * 1024 * 1024;
constexpr guint kTestResponseDelayMs = 5000;
constexpr guint kStatusHeaderFieldsTooLarge = 431;

std::size_t headerBytes(SoupMessageHeaders* headers) {
    std::size_t total = 0;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char *name = nullptr, *value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
        total += std::strlen(name) + std::strlen(value) + 4;
    return total;
}

void answerStatus(SoupServerMessage* msg, guint status, const char* reason = nullptr) {
    soup_server_message_set_status(msg, status, reason);
    soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "", 0);
}

constexpr int kFreePortAttempts = 64;

// A listening TCP socket on one loopback address. A machine without that address family (no
// IPv6) is not a failure: `missing` says so and no socket comes back.
GObjectPtr<GSocket> listeningSocket(int family, std::uint16_t port, bool& missing,
                                    std::string& error) {
    missing = false;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        missing = errno == EAFNOSUPPORT;
        error = g_strerror(errno);
        return nullptr;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // restarts within TIME_WAIT
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4->sin_port = htons(port);
        length = sizeof *v4;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        missing = errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT;
        error = g_strerror(errno);
        ::close(fd);
        return nullptr;
    }
    GObjectPtr<GSocket> socket(g_socket_new_from_fd(fd, nullptr));
    if (!socket) ::close(fd);
    return socket;
}

std::uint16_t boundPort(GSocket* socket) {
    GObjectPtr<GSocketAddress> local(g_socket_get_local_address(socket, nullptr));
    return local ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local.get())) : 0;
}

// The port on both loopback addresses, or nothing: an address someone else listens on would
// answer the window's requests in the app's name (localhost resolves to either). Port 0
// takes the free port the system gives on 127.0.0.1, then asks for it on [::1].
std::vector<GObjectPtr<GSocket>> bindLoopback(std::uint16_t port, std::string& error) {
    std::vector<GObjectPtr<GSocket>> sockets;
    bool missing = false;
    std::string reason;
    GObjectPtr<GSocket> v4 = listeningSocket(AF_INET, port, missing, reason);
    if (v4) {
        port = boundPort(v4.get());
        sockets.push_back(std::move(v4));
    } else if (!missing) {
        error = "127.0.0.1:" + std::to_string(port) + ": " + reason;
        return {};
    }
    if (port == 0 && sockets.empty()) {
        error = "no loopback address to listen on";
        return {};
    }
    GObjectPtr<GSocket> v6 = listeningSocket(AF_INET6, port, missing, reason);
    if (v6) {
        sockets.push_back(std::move(v6));
    } else if (!missing) {
        error = "[::1]:" + std::to_string(port) + ": " + reason;
        return {};
    } else if (sockets.empty()) {
        error = "no loopback address to listen on";
    }
    return sockets;
}

// A response held back for a while, then answered empty (unless the client went away).
struct HeldResponse {
    GObjectPtr<SoupServerMessage> msg;
    bool disconnected = false;
    gulong handler = 0;

    static gboolean answer(gpointer data) {
        auto* held = static_cast<HeldResponse*>(data);
        if (!held->disconnected) {
            soup_server_message_set_status(held->msg.get(), SOUP_STATUS_OK, nullptr);
            soup_server_message_set_response(held->msg.get(), "text/html", SOUP_MEMORY_STATIC, "",
                                             0);
            soup_server_message_unpause(held->msg.get());
        }
        return G_SOURCE_REMOVE;
    }
    static void release(gpointer data) {
        auto* held = static_cast<HeldResponse*>(data);
        g_signal_handler_disconnect(held->msg.get(), held->handler);
        delete held;
    }
};

}  // namespace

struct HttpServer::Running {
    std::string root;
    std::uint16_t port = 0;
    std::string cookieName;
    std::string cookieValue;
    GMainContextPtr context{g_main_context_new()};
    GMainLoopPtr loop{g_main_loop_new(context.get(), FALSE)};
    GObjectPtr<SoupServer> server;
    std::vector<GObjectPtr<GSocket>> sockets;
    std::unique_ptr<ServiceAdvertiser> advertiser;
    std::thread thread;

    static void onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                          gpointer data) {
        try {
            static_cast<Running*>(data)->respond(msg, path ? path : "");
        } catch (const std::exception& e) {
            log::error("HTTP server: {} failed: {}", path ? path : "", e.what());
            answerStatus(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR);
        }
    }

    void respond(SoupServerMessage* msg, const std::string& path) {
        const char* method = soup_server_message_get_method(msg);
        SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
        // Before anything else: whoever lacks the shell's cookie learns nothing, not even
        // which methods or paths there are.
        const char* cookies = soup_message_headers_get_list(request, "Cookie");
        if (!cookieName.empty() &&
            !carriesAccessCookie(cookies ? cookies : "", cookieName, cookieValue))
            return answerStatus(msg, SOUP_STATUS_FORBIDDEN);
        if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
            answerStatus(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);
            soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow",
                                         "GET, HEAD");
            return;
        }
        if (headerBytes(request) > kMaxHeaderBytes)
            return answerStatus(msg, kStatusHeaderFieldsTooLarge,
                                "Request Header Fields Too Large");
        const char* host = soup_message_headers_get_one(request, "Host");
        if (!host || !isLoopbackHost(host, port)) return answerStatus(msg, SOUP_STATUS_FORBIDDEN);
        if (const char* range = soup_message_headers_get_one(request, "Range");
            range && rangeCount(range) > kMaxRanges)
            return answerStatus(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE);

        const auto file = fileForRequestPath(root, path);
        if (!file) return answerStatus(msg, SOUP_STATUS_NOT_FOUND);
        const std::string relative = file->substr(root.size());
        if (relative == "/index.html") return serveStartPage(msg, *file);
        if (relative == "/unittest.html") return holdTestResponse(msg);
        serveFile(msg, *file);
    }

    void serveStartPage(SoupServerMessage* msg, const std::string& file) {
        gchar* contents = nullptr;
        gsize length = 0;
        if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr))
            return answerStatus(msg, SOUP_STATUS_NOT_FOUND);
        GCharPtr owned(contents);
        if (length > kMaxStartPageBytes) return serveFile(msg, file);
        const std::string page =
            replaceTokens(std::string(contents, length), startPageReplacements());
        soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
        soup_server_message_set_response(msg, mimeTypeFor(file).c_str(), SOUP_MEMORY_COPY,
                                         page.data(), page.size());
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control",
                                     "no-store");
    }

    void serveFile(SoupServerMessage* msg, const std::string& file) {
        GMappedFilePtr mapped(g_mapped_file_new(file.c_str(), FALSE, nullptr));
        if (!mapped) return answerStatus(msg, SOUP_STATUS_NOT_FOUND);
        GBytesPtr bytes(g_mapped_file_get_bytes(mapped.get()));
        SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
        soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
        soup_message_headers_set_content_type(response, mimeTypeFor(file).c_str(), nullptr);
        soup_message_headers_replace(response, "Accept-Ranges", "bytes");
        // Ranges are cut from the whole body by the server when the request asks for them.
        soup_message_body_append_bytes(soup_server_message_get_response_body(msg), bytes.get());
    }

    void holdTestResponse(SoupServerMessage* msg) {
        auto* held = new HeldResponse{retain(msg)};
        held->handler = g_signal_connect_swapped(
            msg, "disconnected", G_CALLBACK(+[](HeldResponse* h) { h->disconnected = true; }),
            held);
        soup_server_message_pause(msg);
        GSourcePtr timer(g_timeout_source_new(kTestResponseDelayMs));
        g_source_set_callback(timer.get(), HeldResponse::answer, held, HeldResponse::release);
        g_source_attach(timer.get(), context.get());
    }

    void stopOnItsThread() {
        if (server) soup_server_disconnect(server.get());
        advertiser.reset();
        g_main_loop_quit(loop.get());
    }
};

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() {
    stop();
}

void HttpServer::setType(const std::string& type) {
    type_ = type;
}

void HttpServer::setPort(std::uint16_t port) {
    requestedPort_ = port;
}

void HttpServer::setPreferredPort(std::uint16_t port) {
    preferredPort_ = port;
}

void HttpServer::setAccessCookie(const std::string& name, const std::string& value) {
    cookieName_ = name;
    cookieValue_ = value;
}

void HttpServer::setDocumentRoot(const std::string& root) {
    documentRoot_ = root;
}

std::uint16_t HttpServer::port() const {
    return port_;
}

bool HttpServer::isRunning() const {
    return running_ != nullptr;
}

bool HttpServer::start(std::string& error) {
    if (running_) return true;
    auto running = std::make_unique<Running>();
    running->root = canonicalRoot(documentRoot_).value_or(documentRoot_);
    running->cookieName = cookieName_;
    running->cookieValue = cookieValue_;

    std::string reason;
    if (requestedPort_ != 0) {
        running->sockets = bindLoopback(requestedPort_, reason);
    } else {
        if (preferredPort_ != 0) {
            running->sockets = bindLoopback(preferredPort_, reason);
            if (running->sockets.empty()) preferredPortRefusal_ = reason;
        }
        for (int attempt = 0; running->sockets.empty() && attempt < kFreePortAttempts; ++attempt)
            running->sockets = bindLoopback(0, reason);
    }
    if (running->sockets.empty()) {
        error = reason.empty() ? "cannot listen" : reason;
        return false;
    }
    running->port = boundPort(running->sockets.front().get());
    GErrorPtr failure;

    g_main_context_push_thread_default(running->context.get());
    running->server.reset(static_cast<SoupServer*>(
        g_object_new(SOUP_TYPE_SERVER, "server-header", "Oriole ", "raw-paths", TRUE, nullptr)));
    soup_server_add_handler(running->server.get(), nullptr, Running::onRequest, running.get(),
                            nullptr);
    bool listening = true;
    for (const auto& socket : running->sockets)
        if (!soup_server_listen_socket(running->server.get(), socket.get(),
                                       static_cast<SoupServerListenOptions>(0), GErrorOut(failure)))
            listening = false;
    if (listening && !type_.empty())
        running->advertiser =
            std::make_unique<ServiceAdvertiser>(running->context.get(), type_, running->port);
    g_main_context_pop_thread_default(running->context.get());
    if (!listening) {
        error = failure ? failure->message : "cannot listen";
        return false;
    }

    Running* state = running.get();
    running->thread = std::thread([state] {
        g_main_context_push_thread_default(state->context.get());
        g_main_loop_run(state->loop.get());
        g_main_context_pop_thread_default(state->context.get());
    });
    port_ = running->port;
    running_ = std::move(running);
    return true;
}

void HttpServer::stop() {
    if (!running_) return;
    g_main_context_invoke(
        running_->context.get(),
        +[](gpointer data) -> gboolean {
            static_cast<Running*>(data)->stopOnItsThread();
            return G_SOURCE_REMOVE;
        },
        running_.get());
    if (running_->thread.joinable()) running_->thread.join();
    running_.reset();
}

}  // namespace oriole::server
