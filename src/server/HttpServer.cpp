/*
 * Serves files from a document root over HTTP on the loopback addresses, using h2o's own event
 * loop on a dedicated thread. start() binds the listening sockets, builds a Running state,
 * registers one catch-all handler and starts the thread in Running::run(). stop() sets a flag and
 * sends a message that wakes the loop, then joins the thread. Each request passes onAccept,
 * h2o_accept and onRequest into respond(), which checks cookie, method, header size, Host and
 * Range before opening the file. The file is then served as the start page with tokens replaced,
 * held back as the test page, or streamed in chunks through a FileBody generator.
 */
#include "server/HttpServer.h"

#include "core/runtime/Log.h"
#include "server/RequestRules.h"
#include "server/ServiceAdvertiser.h"

// Selects h2o's built-in event loop instead of libuv; it must be defined before h2o.h is included.
#define H2O_USE_LIBUV 0
#include <arpa/inet.h>
#include <fcntl.h>
#include <h2o.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace oriole::server {
namespace {

// Compared against the estimate from headerBytes(), not against the exact bytes received.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// A start page larger than this is served unchanged as a plain file, without token replacement.
constexpr std::size_t kMaxStartPageBytes = 16 * 1024 * 1024;
// Delay, in milliseconds, before the test page's empty answer; it configures the one heldTimeout
// list.
constexpr std::uint64_t kTestResponseDelayMs = 5000;
// What one write to a client carries at most; a client that does not read holds no more.
constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr int kFreePortAttempts = 64;
// How long stopping waits for answers under way.
constexpr gint64 kStopGraceMicros = 2 * G_USEC_PER_SEC;
// The same constant goes into the Content-Type header and between the parts, so the client can
// split the parts.
constexpr char kBoundary[] = "3d6b6a416f9b5oriole";

// Views the bytes without copying, so the view is valid only while the iovec's memory lives.
std::string_view text(h2o_iovec_t v) {
    return {v.base, v.len};
}

// Copies into the request's pool, so the bytes live as long as the request and not as long as a
// temporary std::string.
h2o_iovec_t poolText(h2o_req_t* req, std::string_view value) {
    return h2o_strdup(&req->pool, value.data(), value.size());
}

// The value is copied into the pool first, because the header list keeps the pointer after this
// returns.
void addHeader(h2o_req_t* req, const h2o_token_t* token, std::string_view value) {
    const h2o_iovec_t copy = poolText(req, value);
    h2o_add_header(&req->pool, &req->res.headers, token, nullptr, copy.base, copy.len);
}

// Ends the request with the status and an empty text/plain body.
void answerStatus(h2o_req_t* req, int status, const char* reason) {
    req->res.status = status;
    req->res.reason = reason;
    addHeader(req, H2O_TOKEN_CONTENT_TYPE, "text/plain");
    h2o_send_inline(req, "", 0);
}

std::size_t headerBytes(const h2o_req_t* req) {
    std::size_t total = req->input.authority.len + 8;
    for (std::size_t i = 0; i < req->headers.size; ++i)
        total += req->headers.entries[i].name->len + req->headers.entries[i].value.len + 4;
    return total;
}

// Every Cookie header's pairs, as one header would list them.
std::string cookieHeader(const h2o_req_t* req) {
    std::string all;
    // Passing the previous index resumes the search after it, and -1 marks the end. For example,
    // headers "a=1" and "b=2" give "a=1; b=2".
    for (ssize_t i = -1; (i = h2o_find_header(&req->headers, H2O_TOKEN_COOKIE, i)) != -1;) {
        if (!all.empty()) all += "; ";
        all += text(req->headers.entries[i].value);
    }
    return all;
}

// Only the first header with this token is returned.
std::optional<std::string_view> headerValue(const h2o_req_t* req, const h2o_token_t* token) {
    const ssize_t i = h2o_find_header(&req->headers, token, -1);
    if (i == -1) return std::nullopt;
    return text(req->headers.entries[i].value);
}

// Reads `length` bytes at `offset`; false when the file has fewer now (it shrank).
bool readFully(int fd, char* into, std::size_t length, off_t offset) {
    // pread leaves the descriptor's offset alone, so slices can be read in any order. Short reads
    // continue and EINTR retries; a read of 0 means the end of the file came before `length`.
    while (length > 0) {
        const ssize_t n = ::pread(fd, into, length, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n, length -= std::size_t(n), offset += n;
    }
    return true;
}

// A listening TCP socket on one loopback address. A machine without that address family (no
// IPv6) is not a failure: `missing` says so and -1 comes back.
int listeningSocket(int family, std::uint16_t port, bool& missing, std::string& error) {
    missing = false;
    // Non-blocking because h2o's event loop drives the socket.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        missing = errno == EAFNOSUPPORT;
        error = g_strerror(errno);
        return -1;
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
        // EADDRNOTAVAIL means the loopback address is not configured, for example [::1] on a host
        // without IPv6.
        missing = errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT;
        error = g_strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns the port the kernel gave when port 0 was bound; 0 if the socket cannot be queried.
std::uint16_t boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// The port on both loopback addresses, or nothing: an address someone else listens on would
// answer the window's requests in the app's name (localhost resolves to either). Port 0
// takes the free port the system gives on 127.0.0.1, then asks for it on [::1].
std::vector<int> bindLoopback(std::uint16_t port, std::string& error) {
    std::vector<int> fds;
    bool missing = false;
    std::string reason;
    if (const int v4 = listeningSocket(AF_INET, port, missing, reason); v4 >= 0) {
        port = boundPort(v4);
        fds.push_back(v4);
    } else if (!missing) {
        error = "127.0.0.1:" + std::to_string(port) + ": " + reason;
        return {};
    }
    // With port 0 and no IPv4 socket, no port has been fixed that both addresses could share, so
    // this gives up.
    if (port == 0 && fds.empty()) {
        error = "no loopback address to listen on";
        return {};
    }
    if (const int v6 = listeningSocket(AF_INET6, port, missing, reason); v6 >= 0) {
        fds.push_back(v6);
    } else if (!missing) {
        // [::1] exists but refused the port, for example because it is in use, so the IPv4 socket
        // is closed too and the caller may retry.
        for (int fd : fds) ::close(fd);
        error = "[::1]:" + std::to_string(port) + ": " + reason;
        return {};
    } else if (fds.empty()) {
        error = "no loopback address to listen on";
    }
    return fds;
}

// One piece of a response body: text made here, or a slice of the open file.
struct Piece {
    std::string text;
    off_t offset = 0;
    std::size_t length = 0;
};

// A file answered in pieces as the client takes them, so an answer costs at most one chunk
// of memory however large the file or slow the client. A file that shrinks meanwhile ends
// the connection; nothing is mapped, so it cannot harm the server.
struct FileBody {
    // The pointer h2o passes to proceed is cast back to FileBody, which only works while this is
    // the first member.
    h2o_generator_t generator{proceed, stop};  // first: h2o hands it back
    int fd = -1;
    std::vector<Piece> pieces;
    std::size_t piece = 0;
    // Progress inside the current piece; together with `piece` it is where the next chunk starts.
    std::size_t done = 0;  // of pieces[piece]
    // Pool memory of bufferSize bytes, reused for every chunk; h2o calls proceed only once it is
    // done with the previous chunk.
    char* buffer = nullptr;
    std::size_t bufferSize = 0;

    ~FileBody() {
        if (fd >= 0) ::close(fd);
    }

    // Runs when the request's pool is freed. It destroys the object in place, closing the file,
    // while the pool owns the memory.
    static void dispose(void* self) { static_cast<FileBody*>(self)->~FileBody(); }
    // Nothing is under way between chunks, so there is nothing to cancel.
    static void stop(h2o_generator_t*, h2o_req_t*) {}
    // h2o calls this when the previous chunk has been written, so a slow client slows the reading
    // of the file.
    static void proceed(h2o_generator_t* generator, h2o_req_t* req) {
        reinterpret_cast<FileBody*>(generator)->sendNext(req);
    }

    // Fills the buffer across pieces. For example, with 262144 bytes, an 80-byte part header and a
    // 300 KiB slice: the first chunk is the 80 bytes plus 262064 file bytes, and the next takes
    // the remaining 45136.
    void sendNext(h2o_req_t* req) {
        std::size_t filled = 0;
        while (piece < pieces.size() && filled < bufferSize) {
            const Piece& p = pieces[piece];
            const std::size_t size = p.text.empty() ? p.length : p.text.size();
            const std::size_t n = std::min(size - done, bufferSize - filled);
            if (!p.text.empty()) {
                std::memcpy(buffer + filled, p.text.data() + done, n);
            } else if (!readFully(fd, buffer + filled, n, p.offset + off_t(done))) {
                // The file shrank. The error state ends the response, since the promised length
                // can no longer be met.
                h2o_send(req, nullptr, 0, H2O_SEND_STATE_ERROR);
                return;
            }
            filled += n, done += n;
            if (done == size) ++piece, done = 0;
        }
        h2o_iovec_t chunk = h2o_iovec_init(buffer, filled);
        // FINAL once every piece has been consumed, so h2o calls proceed no more.
        h2o_send(req, &chunk, 1,
                 piece == pieces.size() ? H2O_SEND_STATE_FINAL : H2O_SEND_STATE_IN_PROGRESS);
    }
};

// An empty answer held back for a while (the test page), without holding up anybody else.
struct HeldResponse {
    // First member: answer() casts the timer entry back to HeldResponse.
    h2o_timeout_entry_t timer{};
    h2o_req_t* req = nullptr;

    // If the request is freed before the delay ends, the timer is unlinked so answer() never sees
    // a freed request.
    static void dispose(void* self) {
        auto* held = static_cast<HeldResponse*>(self);
        if (h2o_timeout_is_linked(&held->timer)) h2o_timeout_unlink(&held->timer);
    }
    static void answer(h2o_timeout_entry_t* timer) {
        auto* held = reinterpret_cast<HeldResponse*>(timer);
        held->req->res.status = 200;
        held->req->res.reason = "OK";
        addHeader(held->req, H2O_TOKEN_CONTENT_TYPE, "text/html");
        h2o_send_inline(held->req, "", 0);
    }
};

}  // namespace

// Everything one running server owns. Built by start(), used by the server thread, and destroyed
// by stop() after the join.
struct HttpServer::Running {
    struct Handler {
        // The handler h2o passes to onRequest is cast back to Handler, so `super` must stay first.
        h2o_handler_t super;  // first: h2o hands it back
        Running* server;
    };

    std::string root;
    // Directory descriptor passed to openRequestedFile with root; it is -1 when the open in
    // start() failed.
    int rootFd = -1;
    // The bound port, which isLoopbackHost compares against the Host header.
    std::uint16_t port = 0;
    std::string cookieName;
    std::string cookieValue;
    // Filled by start(), handed to h2o sockets in setUp(), then cleared; from then on the sockets
    // own them.
    std::vector<int> fds;
    h2o_globalconf_t config{};
    h2o_context_t context{};
    h2o_accept_ctx_t accept{};
    h2o_evloop_t* loop = nullptr;
    // Exists only so stop() can wake the loop from another thread through stopReceiver.
    h2o_multithread_queue_t* queue = nullptr;
    h2o_multithread_receiver_t stopReceiver{};
    h2o_timeout_t heldTimeout{};
    std::vector<h2o_socket_t*> listeners;
    // The connections' sockets by their client's address: the engine keeps one Host header
    // of several, so a request is checked against the bytes it arrived as.
    std::map<std::string, h2o_socket_t*> clients;
    // Written by stop() on the caller's thread and read by the loop, hence atomic.
    std::atomic<bool> stopping{false};
    bool idle = false;  // no connection was left when the thread ended
    std::unique_ptr<ServiceAdvertiser> advertiser;
    std::thread thread;

    // Also returns early when start() gave up before setUp(), since then h2o has nothing to
    // dispose.
    ~Running() {
        if (rootFd >= 0) ::close(rootFd);
        // With connections still open, h2o cannot be taken down safely: the process is ending
        // anyway, so what they hold is left to it.
        if (!idle) return;
        // Receiver, queue, timeout and context are bound to the loop, so they go before it.
        h2o_multithread_unregister_receiver(queue, &stopReceiver);
        h2o_multithread_destroy_queue(queue);
        h2o_timeout_dispose(loop, &heldTimeout);
        h2o_context_dispose(&context);
        h2o_evloop_destroy(loop);
        h2o_config_dispose(&config);
    }

    void setUp() {
        h2o_config_init(&config);
        // Sets the name h2o puts in its Server header.
        config.server_name = h2o_iovec_init(H2O_STRLIT("Oriole"));
        h2o_hostconf_t* host =
            h2o_config_register_host(&config, h2o_iovec_init(H2O_STRLIT("default")), 65535);
        // The one path "/" sends every request to onRequest.
        h2o_pathconf_t* path = h2o_config_register_path(host, "/", 0);
        // Allocated at sizeof(Handler) so the extra `server` field fits behind h2o's fields.
        auto* handler = reinterpret_cast<Handler*>(h2o_create_handler(path, sizeof(Handler)));
        handler->super.on_req = onRequest;
        handler->server = this;
        loop = h2o_evloop_create();
        h2o_context_init(&context, loop, &config);
        accept.ctx = &context;
        accept.hosts = config.hosts;
        queue = h2o_multithread_create_queue(loop);
        h2o_multithread_register_receiver(queue, &stopReceiver, onStopMessage);
        h2o_timeout_init(loop, &heldTimeout, kTestResponseDelayMs);
        for (int fd : fds) {
            // Listening sockets carry no data; read readiness means a connection waits, and
            // onAccept takes it.
            h2o_socket_t* listener = h2o_evloop_socket_create(loop, fd, H2O_SOCKET_FLAG_DONT_READ);
            listener->data = this;
            h2o_socket_read_start(listener, onAccept);
            listeners.push_back(listener);
        }
        fds.clear();
    }

    void run() {
        while (!stopping) h2o_evloop_run(loop, INT32_MAX);
        // Closing the listeners first means no new connection arrives during the grace period.
        for (h2o_socket_t* listener : listeners) h2o_socket_close(listener);
        listeners.clear();
        auto connected = [this] {
            return !h2o_linklist_is_empty(&context.http1._conns) ||
                   !h2o_linklist_is_empty(&context.http2._conns);
        };
        if (connected()) {
            // Idle keep-alive connections close now, busy ones after their answer.
            h2o_context_request_shutdown(&context);
            const gint64 deadline = g_get_monotonic_time() + kStopGraceMicros;
            while (connected() && g_get_monotonic_time() < deadline) h2o_evloop_run(loop, 50);
            // Unlinks h2o's HTTP/2 graceful-shutdown timer, so it is not left linked on the loop
            // once run() returns.
            if (h2o_timeout_is_linked(&context.http2._graceful_shutdown_timeout))
                h2o_timeout_unlink(&context.http2._graceful_shutdown_timeout);
        }
        // Decides whether ~Running may take h2o down.
        idle = !connected();
    }

    // Its only job is the wake-up; run() reads `stopping` itself.
    static void onStopMessage(h2o_multithread_receiver_t*, h2o_linklist_t*) {}

    struct Client {
        Running* server;
        std::string address;
        // Socket close callback: deletes the Client it was given and drops its map entry.
        static void closed(void* data) {
            std::unique_ptr<Client> client(static_cast<Client*>(data));
            client->server->clients.erase(client->address);
        }
    };

    // The raw socket-address bytes serve as the key. Loopback clients differ by source port, so
    // each connection gets its own key.
    static std::string addressOf(const sockaddr_storage& address, socklen_t length) {
        return std::string(reinterpret_cast<const char*>(&address), length);
    }

    static void onAccept(h2o_socket_t* listener, const char* error) {
        if (error) return;
        auto* self = static_cast<Running*>(listener->data);
        // Takes at most 64 connections per wake-up, then returns to the loop; the rest stay
        // queued.
        for (int i = 0; i < 64; ++i) {  // what is waiting, without starving the others
            h2o_socket_t* socket = h2o_evloop_socket_accept(listener);
            if (!socket) break;
            sockaddr_storage peer{};
            const socklen_t length =
                h2o_socket_getpeername(socket, reinterpret_cast<sockaddr*>(&peer));
            auto* client = new Client{self, addressOf(peer, length)};
            self->clients[client->address] = socket;
            socket->on_close.cb = Client::closed;
            socket->on_close.data = client;
            h2o_accept(&self->accept, socket);
        }
    }

    // The request head as it arrived, while the engine still holds it.
    std::string_view rawHead(h2o_req_t* req) const {
        sockaddr_storage peer{};
        const socklen_t length =
            req->conn->callbacks->get_peername(req->conn, reinterpret_cast<sockaddr*>(&peer));
        const auto client = clients.find(addressOf(peer, length));
        if (client == clients.end() || !client->second->input) return {};
        const h2o_buffer_t* input = client->second->input;
        return {input->bytes, input->size};
    }

    // No exception may cross into h2o's C code, so failures become a 500. Returning 0 tells h2o
    // the request was handled.
    static int onRequest(h2o_handler_t* handler, h2o_req_t* req) {
        Running* self = reinterpret_cast<Handler*>(handler)->server;
        try {
            self->respond(req);
        } catch (const std::exception& e) {
            log::error("HTTP server: {} failed: {}", text(req->path), e.what());
            answerStatus(req, 500, "Internal Server Error");
        }
        return 0;
    }

    void respond(h2o_req_t* req) {
        // Before anything else: whoever lacks the shell's cookie learns nothing, not even
        // which methods or paths there are.
        if (!cookieName.empty() && !carriesAccessCookie(cookieHeader(req), cookieName, cookieValue))
            return answerStatus(req, 403, "Forbidden");
        // Only GET and HEAD are served; every other method gets 405 with an Allow header.
        const bool head = h2o_memis(req->method.base, req->method.len, H2O_STRLIT("HEAD"));
        if (!head && !h2o_memis(req->method.base, req->method.len, H2O_STRLIT("GET"))) {
            addHeader(req, H2O_TOKEN_ALLOW, "GET, HEAD");
            return answerStatus(req, 405, "Method Not Allowed");
        }
        if (headerBytes(req) > kMaxHeaderBytes)
            return answerStatus(req, 431, "Request Header Fields Too Large");
        // Counts Host headers in the raw bytes, because the parsed request keeps only one of them.
        if (hostHeaderCount(rawHead(req)) > 1) return answerStatus(req, 400, "Bad Request");
        if (!isLoopbackHost(text(req->input.authority), port))
            return answerStatus(req, 403, "Forbidden");

        // n commas mean at least n + 1 ranges, so too many ranges are refused before byteRanges
        // parses them.
        if (auto range = headerValue(req, H2O_TOKEN_RANGE);
            range && std::count(range->begin(), range->end(), ',') >= std::ptrdiff_t(kMaxRanges))
            return answerStatus(req, 416, "Range Not Satisfiable");

        // Cuts off the query string; without one, query_at lies beyond the end and the whole path
        // is kept.
        const std::string_view path = text(req->path).substr(0, req->query_at);
        auto file = openRequestedFile(rootFd, root, path);
        if (!file) return answerStatus(req, 404, "Not Found");
        if (file->relative() == "/index.html") return serveStartPage(req, std::move(*file), head);
        if (file->relative() == "/unittest.html") return holdTestResponse(req);
        serveFile(req, std::move(*file), head);
    }

    void serveStartPage(h2o_req_t* req, OpenedFile file, bool head) {
        if (file.size() > kMaxStartPageBytes) return serveFile(req, std::move(file), head);
        // The whole page is read into memory, which kMaxStartPageBytes bounds. If it shrank
        // meanwhile, the answer is 404.
        std::string contents(std::size_t(file.size()), '\0');
        if (!readFully(file.fd(), contents.data(), contents.size(), 0))
            return answerStatus(req, 404, "Not Found");
        const std::string page = replaceTokens(contents, startPageReplacements());
        req->res.status = 200;
        req->res.reason = "OK";
        addHeader(req, H2O_TOKEN_CONTENT_TYPE, mimeTypeFor(file.path()));
        // The page carries replaced tokens, so no copy of it is kept in a cache.
        addHeader(req, H2O_TOKEN_CACHE_CONTROL, "no-store");
        if (head) {
            // HEAD announces the length a GET would send, then ends without a body.
            req->res.content_length = page.size();
            h2o_start_response(req, &emptyGenerator);
            return h2o_send(req, nullptr, 0, H2O_SEND_STATE_FINAL);
        }
        const h2o_iovec_t body = poolText(req, page);
        h2o_send_inline(req, body.base, body.len);
    }

    // Never streams anything, so it needs neither proceed nor stop.
    static inline h2o_generator_t emptyGenerator{nullptr, nullptr};

    void serveFile(h2o_req_t* req, OpenedFile file, bool head) {
        // Lives in the request's pool with dispose as its destructor. The file descriptor moves in
        // at once, so it closes on every path, the early 416 included.
        auto* body =
            new (h2o_mem_alloc_shared(&req->pool, sizeof(FileBody), FileBody::dispose)) FileBody;
        const std::uint64_t size = file.size();
        const std::string type = mimeTypeFor(file.path());
        body->fd = file.release();
        addHeader(req, H2O_TOKEN_ACCEPT_RANGES, "bytes");
        std::uint64_t length = size;
        if (auto range = headerValue(req, H2O_TOKEN_RANGE)) {
            const auto ranges = byteRanges(*range, size);
            if (!ranges) {
                addHeader(req, H2O_TOKEN_CONTENT_RANGE, "bytes */" + std::to_string(size));
                return answerStatus(req, 416, "Range Not Satisfiable");
            }
            req->res.status = 206;
            req->res.reason = "Partial Content";
            // One range is a bare slice; several become a multipart body whose exact length
            // multipartPieces returns.
            length = ranges->size() == 1 ? ranges->front().length()
                                         : multipartPieces(*body, *ranges, size, type);
            if (ranges->size() == 1) {
                const ByteRange& r = ranges->front();
                addHeader(req, H2O_TOKEN_CONTENT_RANGE,
                          "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" +
                              std::to_string(size));
                body->pieces.push_back({{}, off_t(r.first), std::size_t(r.length())});
                addHeader(req, H2O_TOKEN_CONTENT_TYPE, type);
            } else {
                addHeader(req, H2O_TOKEN_CONTENT_TYPE,
                          std::string("multipart/byteranges; boundary=") + kBoundary);
            }
        } else {
            req->res.status = 200;
            req->res.reason = "OK";
            addHeader(req, H2O_TOKEN_CONTENT_TYPE, type);
            // An empty file gets no piece, and the length-0 branch below ends the response.
            if (size > 0) body->pieces.push_back({{}, 0, std::size_t(size)});
        }
        // Set before the response starts, so it must equal the bytes that sendNext will produce.
        req->res.content_length = length;
        h2o_start_response(req, &body->generator);
        // No body is streamed here, so no buffer is allocated.
        if (head || length == 0) return h2o_send(req, nullptr, 0, H2O_SEND_STATE_FINAL);
        // The buffer is never larger than the body. For example, a 1 KiB file gets a 1 KiB buffer,
        // and a 10 MiB file gets kChunkBytes.
        body->bufferSize = std::size_t(std::min<std::uint64_t>(length, kChunkBytes));
        body->buffer = static_cast<char*>(h2o_mem_alloc_pool(&req->pool, body->bufferSize));
        // Sends the first chunk; h2o asks for the rest through proceed.
        body->sendNext(req);
    }

    // The parts of a multipart/byteranges answer; answers the body's length.
    static std::uint64_t multipartPieces(FileBody& body, const std::vector<ByteRange>& ranges,
                                         std::uint64_t size, const std::string& type) {
        std::uint64_t length = 0;
        for (const ByteRange& r : ranges) {
            // Each part starts with a delimiter line and its own Content-Type and Content-Range
            // headers. For example, range 0-99 adds this text plus 100 file bytes.
            Piece head{std::string("\r\n--") + kBoundary + "\r\nContent-Type: " + type +
                       "\r\nContent-Range: bytes " + std::to_string(r.first) + "-" +
                       std::to_string(r.last) + "/" + std::to_string(size) + "\r\n\r\n"};
            length += head.text.size() + r.length();
            body.pieces.push_back(std::move(head));
            body.pieces.push_back({{}, off_t(r.first), std::size_t(r.length())});
        }
        // The closing delimiter ends the multipart body and counts toward the length.
        Piece tail{std::string("\r\n--") + kBoundary + "--\r\n"};
        length += tail.text.size();
        body.pieces.push_back(std::move(tail));
        return length;
    }

    // The request stays open until heldTimeout fires. Other requests run meanwhile, because
    // nothing blocks the loop.
    void holdTestResponse(h2o_req_t* req) {
        auto* held =
            new (h2o_mem_alloc_shared(&req->pool, sizeof(HeldResponse), HeldResponse::dispose))
                HeldResponse;
        held->req = req;
        held->timer.cb = HeldResponse::answer;
        h2o_timeout_link(loop, &heldTimeout, &held->timer);
    }
};

HttpServer::HttpServer() = default;

// Stops the server thread before the object goes.
HttpServer::~HttpServer() {
    stop();
}

// This setter and the ones below take effect at the next start(); a running server keeps what it
// has.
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
    // 0 until the first successful start; a stop leaves the last value in place.
    return port_;
}

bool HttpServer::isRunning() const {
    return running_ != nullptr;
}

bool HttpServer::start(std::string& error) {
    // A running server is left as it is, even if settings changed since it started.
    if (running_) return true;
    auto running = std::make_unique<Running>();
    // Falls back to the root as given when canonicalRoot returns nothing.
    running->root = canonicalRoot(documentRoot_).value_or(documentRoot_);
    running->rootFd = ::open(running->root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    running->cookieName = cookieName_;
    running->cookieValue = cookieValue_;

    std::string reason;
    // A requested port is strict. Otherwise the preferred port is tried, and after that up to
    // kFreePortAttempts free ports.
    if (requestedPort_ != 0) {
        running->fds = bindLoopback(requestedPort_, reason);
    } else {
        if (preferredPort_ != 0) {
            running->fds = bindLoopback(preferredPort_, reason);
            // Keeps why the preferred port was refused, while a free port is still tried.
            if (running->fds.empty()) preferredPortRefusal_ = reason;
        }
        for (int attempt = 0; running->fds.empty() && attempt < kFreePortAttempts; ++attempt)
            running->fds = bindLoopback(0, reason);
    }
    if (running->fds.empty()) {
        // The Running built here is freed on return without setUp, so ~Running disposes nothing.
        error = reason.empty() ? "cannot listen" : reason;
        return false;
    }
    running->port = boundPort(running->fds.front());
    running->setUp();
    // DNS-SD is driven by the main loop: announcing is rare and light.
    if (!type_.empty())
        running->advertiser =
            std::make_unique<ServiceAdvertiser>(g_main_context_default(), type_, running->port);
    // The thread gets a raw pointer; the Running outlives it, because stop() joins before the
    // reset.
    Running* state = running.get();
    running->thread = std::thread([state] {
        // A client may go away while it is written to: that must fail the write (EPIPE), not
        // end the shell. Blocked on this thread only, so nothing else, and no child process,
        // sees a changed signal disposition.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        state->run();
    });
    // The thread may already be serving requests here; it only reads the Running state.
    port_ = running->port;
    running_ = std::move(running);
    return true;
}

void HttpServer::stop() {
    if (!running_) return;
    // The advertisement is withdrawn first, so the service is no longer announced while the server
    // shuts down.
    running_->advertiser.reset();
    // Set before the message, so the loop sees the flag once it wakes.
    running_->stopping = true;
    h2o_multithread_send_message(&running_->stopReceiver, nullptr);
    if (running_->thread.joinable()) running_->thread.join();
    // The destructor runs only after the join, so no thread touches the h2o state it may dispose.
    running_.reset();
}

}  // namespace oriole::server
