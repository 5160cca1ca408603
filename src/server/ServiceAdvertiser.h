// DNS-SD advertisement of the server through the Avahi daemon, when one runs.
#pragma once

#include <glib.h>

#include <cstdint>
#include <memory>
#include <string>

namespace oriole::server {

class ServiceAdvertiser {
  public:
    /// Starts advertising `type` (for example "_http._tcp.") on `port` under the computer's
    /// name, driven by `context`. Without a reachable daemon nothing is advertised and nothing
    /// is said.
    ServiceAdvertiser(GMainContext* context, const std::string& type, std::uint16_t port);
    ~ServiceAdvertiser();
    ServiceAdvertiser(const ServiceAdvertiser&) = delete;
    ServiceAdvertiser& operator=(const ServiceAdvertiser&) = delete;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace oriole::server
