#include "server/HttpServer.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "server/RequestRules.h"
#include "server/ServiceAdvertiser.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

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

GObjectPtr<GSocket> listeningSocket(const char* address, std::uint16_t port, GErrorPtr& error) {
    GObjectPtr<GInetAddress> inet(g_inet_address_new_from_string(address));
    GObjectPtr<GSocket> socket(g_socket_new(g_inet_address_get_family(inet.get()),
                                            G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                            GErrorOut(error)));
    if (!socket) return nullptr;
    GObjectPtr<GSocketAddress> where(g_inet_socket_address_new(inet.get(), port));
    if (!g_socket_bind(socket.get(), where.get(), TRUE, GErrorOut(error)) ||
        !g_socket_listen(socket.get(), GErrorOut(error)))
        return nullptr;
    return socket;
}

std::uint16_t boundPort(GSocket* socket) {
    GObjectPtr<GSocketAddress> local(g_socket_get_local_address(socket, nullptr));
    return local ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local.get())) : 0;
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

    // Loopback only. The sockets are bound here, so a port in use fails the start at once.
    GErrorPtr failure;
    GObjectPtr<GSocket> v4 = listeningSocket("127.0.0.1", requestedPort_, failure);
    if (!v4) {
        error = failure ? failure->message : "cannot listen";
        return false;
    }
    running->port = boundPort(v4.get());
    running->sockets.push_back(std::move(v4));
    GErrorPtr noV6;
    if (GObjectPtr<GSocket> v6 = listeningSocket("::1", running->port, noV6))
        running->sockets.push_back(std::move(v6));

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
