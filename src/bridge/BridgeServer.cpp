#include "bridge/BridgeServer.h"

#include "bridge/WebViewDelegate.h"
#include "core/BridgeProtocol.h"
#include "core/Log.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <poll.h>

#include <cstring>

namespace oriole::bridge {

struct BridgeServer::Connection {
    BridgeServer* server = nullptr;
    int fd = -1;
    guint source = 0;
    std::string buffer;
};

BridgeServer& BridgeServer::shared() {
    static BridgeServer server;
    return server;
}

bool BridgeServer::start() {
    if (listenFd_ >= 0) return true;
    socketName_ =
        "oriole-bridge-" + std::to_string(getpid()) + "-" + std::to_string(g_random_int());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Abstract namespace: nothing on disk to clean up, gone with the process.
    std::memcpy(address.sun_path + 1, socketName_.data(), socketName_.size());
    const socklen_t length = offsetof(sockaddr_un, sun_path) + 1 + socketName_.size();
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 16) != 0) {
        log::error("bridge: cannot listen on its socket: {}", std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    listenFd_ = fd;
    g_unix_fd_add_full(G_PRIORITY_HIGH, fd, G_IO_IN, onAccept, this, nullptr);
    return true;
}

gboolean BridgeServer::onAccept(gint fd, GIOCondition, gpointer self) {
    auto* server = static_cast<BridgeServer*>(self);
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return G_SOURCE_CONTINUE;
    // Answers are written blocking; a peer that stops reading gets cut off, not waited for.
    const int flags = fcntl(client, F_GETFL);
    fcntl(client, F_SETFL, flags & ~O_NONBLOCK);
    timeval timeout{5, 0};
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    auto connection = std::make_unique<Connection>();
    connection->server = server;
    connection->fd = client;
    connection->source =
        g_unix_fd_add_full(G_PRIORITY_HIGH, client, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                           onReadable, connection.get(), nullptr);
    server->connections_[client] = std::move(connection);
    return G_SOURCE_CONTINUE;
}

gboolean BridgeServer::onReadable(gint fd, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    BridgeServer* server = connection->server;
    // A page calling in a loop sends its next request microseconds after each answer. Sleeping
    // briefly on this socket for it, instead of going back through the main loop, saves a
    // main-loop iteration per call; the time slice is bounded so the interface stays
    // responsive, and an idle page costs one short wait after its last call.
    constexpr timespec kLinger{0, 200'000};
    constexpr gint64 kSliceMicros = 4000;
    const gint64 sliceEnd = g_get_monotonic_time() + kSliceMicros;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            server->closeConnection(connection);
            return G_SOURCE_REMOVE;
        }
        if (n > 0) connection->buffer.append(chunk, static_cast<std::size_t>(n));
        // Answer every complete request; each answer goes out before the next is read.
        while (connection->buffer.size() >= 4) {
            const auto* prefix = reinterpret_cast<const unsigned char*>(connection->buffer.data());
            const std::uint32_t size = decodeLength(prefix);
            if (size > kMaxFrame) {
                log::warn("bridge: dropping a connection that sent a malformed frame");
                server->closeConnection(connection);
                return G_SOURCE_REMOVE;
            }
            if (connection->buffer.size() < 4 + std::size_t(size)) break;
            std::string request = connection->buffer.substr(4, size);
            connection->buffer.erase(0, 4 + std::size_t(size));
            std::string answer = server->handle(request);
            if (answer.empty()) continue;  // a notice: no answer expected
            if (!sendFrame(fd, answer)) {
                server->closeConnection(connection);
                return G_SOURCE_REMOVE;
            }
        }
        if (n > 0) continue;  // more may be waiting already
        if (g_get_monotonic_time() >= sliceEnd) return G_SOURCE_CONTINUE;
        pollfd waiting{fd, POLLIN, 0};
        if (::ppoll(&waiting, 1, &kLinger, nullptr) <= 0) return G_SOURCE_CONTINUE;
    }
}

void BridgeServer::closeConnection(Connection* connection) {
    const int fd = connection->fd;
    ::close(fd);
    // The source is removed by returning G_SOURCE_REMOVE from its callback.
    connections_.erase(fd);
}

void BridgeServer::registerPage(std::uint64_t pageId, WebViewDelegate* delegate) {
    pages_[pageId] = delegate;
}

void BridgeServer::unregisterPage(std::uint64_t pageId) {
    pages_.erase(pageId);
}

WebViewDelegate* BridgeServer::delegateForPage(std::uint64_t pageId) const {
    auto it = pages_.find(pageId);
    return it == pages_.end() ? nullptr : it->second;
}

namespace {

// The ids of the script functions a wire value carries.
void collectFunctionIds(const Value& value, std::set<std::uint64_t>& ids) {
    if (value.is_object()) {
        if (value.size() == 1 && value.contains("$fn") && value["$fn"].is_number_unsigned()) {
            ids.insert(value["$fn"].get<std::uint64_t>());
            return;
        }
        for (const auto& [key, member] : value.items()) collectFunctionIds(member, ids);
    } else if (value.is_array()) {
        for (const auto& element : value) collectFunctionIds(element, ids);
    }
}

}  // namespace

std::set<std::uint64_t> BridgeServer::functionIds(const Value& args) {
    std::set<std::uint64_t> ids;
    collectFunctionIds(args, ids);
    return ids;
}

std::string BridgeServer::handle(const std::string& text) {
    ++handling_;
    struct Done {
        int& depth;
        ~Done() { --depth; }
    } done{handling_};
    Value request = Value::parse(text, nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return Value{{"error", "malformed bridge request"}}.dump();
    const bool notice = request.value("op", "") == "console";
    Value answer;
    try {
        answer = dispatch(request);
    } catch (const ScriptError& e) {
        answer = {{"error", e.what()}};
    } catch (const std::exception& e) {
        log::error("bridge: {} failed: {}", request.value("op", "?"), e.what());
        answer = {{"error", std::string("native error: ") + e.what()}};
    }
    if (notice) return "";
    // Texts that are not valid UTF-8 are carried with replacement characters, never dropped.
    return answer.dump(-1, ' ', false, Value::error_handler_t::replace);
}

Value BridgeServer::dispatch(const Value& request) {
    const std::string op = request.value("op", "");
    if (op == "describe") {
        const auto* cls = BridgeClassRegistry::find(request.value("class", ""));
        if (!cls) throw ScriptError("unknown bridge class");
        return {{"result", cls->describe()}};
    }
    const auto page = request.value("page", std::uint64_t{0});
    WebViewDelegate* delegate = delegateForPage(page);
    if (!delegate) throw ScriptError("this page has no bridge");
    CallContext context{page, &delegate->handles(), delegate};
    if (op == "root") {
        delegate->didClearWindowObject(request.value("main", true));
        return {{"result", delegate->handles().handleFor(delegate->shared_from_this())}};
    }
    if (op == "console") {
        const std::string line = delegate->addMessageToConsole(request);
        if (!line.empty() && onConsoleLine) onConsoleLine(line);
        return {};
    }
    const Value* objectId = request.contains("obj") ? &request["obj"] : nullptr;
    if (!objectId || !objectId->is_number_unsigned()) throw ScriptError("malformed bridge request");
    auto object = delegate->handles().object(objectId->get<std::uint64_t>());
    if (!object) throw ScriptError("the native object is gone");
    const BridgeClass& cls = object->bridgeClass();
    if (op == "call") {
        const Value& args = request.contains("args") ? request["args"] : Value::array();
        if (!args.is_array()) throw ScriptError("malformed bridge request");
        const Args list(args.begin(), args.end());
        delegate->beginCall(functionIds(args));
        Value answer = Value::object();
        try {
            Value result = cls.invoke(*object, request.value("sel", ""), list, context);
            // An answer without a result reads as undefined in the page.
            if (!isUndefined(result)) answer["result"] = std::move(result);
        } catch (...) {
            delegate->endCall();
            throw;
        }
        if (auto unused = delegate->endCall(); !unused.empty()) answer["release"] = unused;
        return answer;
    }
    if (op == "get") return {{"result", cls.get(*object, request.value("key", ""), context)}};
    if (op == "set") {
        cls.set(*object, request.value("key", ""), request.value("value", Value()), context);
        return Value::object();
    }
    throw ScriptError("unknown bridge operation");
}

}  // namespace oriole::bridge
