// Sounds through libcanberra: files by path and the named sounds of the desktop's sound theme.
// libcanberra reports a finished sound on a thread of its own; the completion is handed to the
// main thread.
#pragma once

#include "platform/DesktopServices.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct ca_context;

namespace oriole::gtk {

class CanberraSounds final : public platform::Sounds {
  public:
    /// Sounds of the application named `applicationName`.
    explicit CanberraSounds(std::string applicationName);
    ~CanberraSounds() override;
    CanberraSounds(const CanberraSounds&) = delete;
    CanberraSounds& operator=(const CanberraSounds&) = delete;

    bool playFile(const std::string& path, Finished finished) override;
    bool playNamed(const std::string& name, Finished finished) override;

  private:
    struct Playback;
    /// The context, made at the first sound; null when libcanberra has none to give.
    ca_context* context();
    bool play(const char* property, const std::string& value, Finished finished, int fd);

    std::string applicationName_;
    ca_context* context_ = nullptr;
    bool contextTried_ = false;
    std::uint32_t nextId_ = 1;
};

}  // namespace oriole::gtk
