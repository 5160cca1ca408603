#include "platform/gtk/CanberraSounds.h"

#include "core/runtime/Log.h"
#include "core/runtime/MainQueue.h"

#include <canberra.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <utility>

namespace oriole::gtk {
namespace {

struct ProplistDeleter {
    void operator()(ca_proplist* list) const { ca_proplist_destroy(list); }
};
using ProplistPtr = std::unique_ptr<ca_proplist, ProplistDeleter>;

// Opens a regular file for reading without waiting (a FIFO or device never blocks the opener)
// and without following a final link; -1 for anything else.
int openSoundFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// One sound under way: its completion and the file it reads, until libcanberra is done.
struct CanberraSounds::Playback {
    Finished finished;
    int fd = -1;
    ~Playback() {
        if (fd >= 0) ::close(fd);
    }
};

CanberraSounds::CanberraSounds(std::string applicationName)
    : applicationName_(std::move(applicationName)) {}

CanberraSounds::~CanberraSounds() {
    if (context_) ca_context_destroy(context_);
}

ca_context* CanberraSounds::context() {
    if (contextTried_) return context_;
    contextTried_ = true;
    if (const int error = ca_context_create(&context_); error != CA_SUCCESS) {
        log::warn("sound: no sound context: {}", ca_strerror(error));
        context_ = nullptr;
        return nullptr;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, applicationName_.c_str(), nullptr);
    return context_;
}

bool CanberraSounds::playFile(const std::string& path, Finished finished) {
    // libcanberra reads the file by name: it is given the descriptor's name, so what plays is
    // the regular file checked here, whatever replaces the path meanwhile.
    const int fd = openSoundFile(path);
    if (fd < 0) {
        log::info("sound: {} is not a sound file", path);
        return false;
    }
    return play(CA_PROP_MEDIA_FILENAME, "/proc/self/fd/" + std::to_string(fd), std::move(finished),
                fd);
}

bool CanberraSounds::playNamed(const std::string& name, Finished finished) {
    return play(CA_PROP_EVENT_ID, name, std::move(finished), -1);
}

bool CanberraSounds::play(const char* property, const std::string& value, Finished finished,
                          int fd) {
    auto playback = std::make_unique<Playback>();
    playback->finished = std::move(finished);
    playback->fd = fd;
    ca_context* ca = context();
    // libcanberra keeps texts as C strings: one holding NUL or invalid UTF-8 names nothing.
    if (!ca || value.find('\0') != std::string::npos ||
        !g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr))
        return false;
    ca_proplist* raw = nullptr;
    if (ca_proplist_create(&raw) != CA_SUCCESS) return false;
    ProplistPtr properties(raw);
    ca_proplist_sets(properties.get(), property, value.c_str());
    const auto done = [](ca_context*, std::uint32_t, int, void* data) {
        // libcanberra's own thread: the completion runs on the main thread.
        runOnMain([playback = std::shared_ptr<Playback>(static_cast<Playback*>(data))] {
            if (playback->finished) playback->finished();
        });
    };
    const int error = ca_context_play_full(ca, nextId_++, properties.get(), done, playback.get());
    if (error != CA_SUCCESS) {
        log::info("sound: {} does not play: {}", value, ca_strerror(error));
        return false;
    }
    playback.release();  // the completion owns it now
    return true;
}

}  // namespace oriole::gtk
