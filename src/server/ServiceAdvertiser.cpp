#include "server/ServiceAdvertiser.h"

#include "core/runtime/Log.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-glib/glib-watch.h>
#include <net/if.h>

namespace oriole::server {

struct ServiceAdvertiser::State {
    std::string type;
    std::uint16_t port = 0;
    std::string name;
    AvahiGLibPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;

    ~State() {
        if (client) avahi_client_free(client);  // frees its entry groups too
        if (poll) avahi_glib_poll_free(poll);
    }

    void publish() {
        if (!group) group = avahi_entry_group_new(client, onGroupState, this);
        if (!group) return;
        // Avahi wants the type without the trailing dot of the full DNS name.
        std::string bare = type;
        if (!bare.empty() && bare.back() == '.') bare.pop_back();
        // The server listens on loopback only, so it is announced there only: announced on
        // every interface, other machines would be told of a service they cannot reach.
        const unsigned loopback = if_nametoindex("lo");
        if (loopback == 0) return;
        const int result = avahi_entry_group_add_service(
            group, static_cast<AvahiIfIndex>(loopback), AVAHI_PROTO_UNSPEC,
            static_cast<AvahiPublishFlags>(0), name.c_str(), bare.c_str(), nullptr, nullptr, port,
            nullptr);
        if (result == AVAHI_ERR_COLLISION) return rename();
        if (result < 0 || avahi_entry_group_commit(group) < 0)
            log::debug("DNS-SD: could not advertise {}: {}", bare, avahi_strerror(result));
    }

    void rename() {
        char* alternative = avahi_alternative_service_name(name.c_str());
        name = alternative;
        avahi_free(alternative);
        avahi_entry_group_reset(group);
        publish();
    }

    static void onGroupState(AvahiEntryGroup*, AvahiEntryGroupState state, void* data) {
        auto* self = static_cast<State*>(data);
        if (state == AVAHI_ENTRY_GROUP_COLLISION) self->rename();
    }

    static void onClientState(AvahiClient* client, AvahiClientState state, void* data) {
        auto* self = static_cast<State*>(data);
        self->client = client;
        if (state == AVAHI_CLIENT_S_RUNNING) self->publish();
    }
};

ServiceAdvertiser::ServiceAdvertiser(GMainContext* context, const std::string& type,
                                     std::uint16_t port)
    : state_(std::make_unique<State>()) {
    state_->type = type;
    state_->port = port;
    state_->name = g_get_host_name();
    state_->poll = avahi_glib_poll_new(context, G_PRIORITY_DEFAULT);
    if (!state_->poll) return;
    int error = 0;
    // Without AVAHI_CLIENT_NO_FAIL, a missing daemon fails here at once: nothing to advertise.
    AvahiClient* client =
        avahi_client_new(avahi_glib_poll_get(state_->poll), static_cast<AvahiClientFlags>(0),
                         State::onClientState, state_.get(), &error);
    if (!client) return;
    state_->client = client;
}

ServiceAdvertiser::~ServiceAdvertiser() = default;

}  // namespace oriole::server
