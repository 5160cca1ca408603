#include "app/RateReminder.h"

#include "bridge/Guarded.h"
#include "core/AppContext.h"
#include "core/Utils.h"
#include "core/agent/AgentHelperRegistry.h"
#include "core/runtime/Log.h"
#include "core/runtime/MainQueue.h"
#include "core/store/DefaultsStore.h"
#include "platform/Desktop.h"
#include "platform/gtk/Dialogs.h"
#include "platform/gtk/SoupHttpClient.h"
#include "platform/gtk/WindowController.h"

#include <algorithm>

namespace oriole {

RateReminder::RateReminder(const AppContext& context, std::unique_ptr<platform::HttpClient> http,
                           AlertRunner runAlert)
    : context_(context),
      http_(std::move(http)),
      services_(context.desktop->appServices()),
      runAlert_(std::move(runAlert)) {}

RateReminder::~RateReminder() {
    if (timer_) g_source_remove(timer_);
}

void RateReminder::common_native_app_rate_remind(const nlohmann::json* appExInfo) {
    bridge::guarded("rate reminder", [&] {
        Utils& utils = *context_.utils;
        DefaultsStore& store = *context_.defaults;
        // The sandbox test (which logs) runs only when the store does not allow it already.
        const bool sandboxed =
            !store.boolForKey(rate::kEnableInNoSandboxKey) && utils.getSandboxEnable();
        if (!rate::mayRemind(store, sandboxed, appExInfo)) return;

        const std::string base =
            utils.getEnableUseDebugHost() ? utils.getDebugServer() : utils.getReleaseServer();
        const double now = static_cast<double>(g_get_real_time()) / G_USEC_PER_SEC;
        const std::string url =
            rate::queryURL(base, utils.getAppName(), utils.getAppVersion(), now);
        // Every desktop the shell runs on is recent enough for the reminder: no version test.

        if (context_.agentHelpers && context_.agentHelpers->getDefaultXPCConnection())
            askThroughAgentHelper(url);
        else
            askDirectly(url);
    });
}

void RateReminder::askThroughAgentHelper(const std::string& url) {
    const nlohmann::json message = {{"ms_type", "HTTP_QUEST"}, {"ms_obj", {{"url", url}}}};
    const std::weak_ptr<int> alive = alive_;
    // Both run off the main thread (on the helpers' queue); what they hand on runs on it.
    auto reply = [this, alive](const std::string& text) {
        runOnMain([this, alive, text] {
            if (alive.lock()) handleAgentHelperReply(text);
        });
    };
    // A helper that is not there never answers; the service is then asked directly, as on a
    // desktop without the shell's helper.
    auto unreachable = [this, alive, url] {
        runOnMain([this, alive, url] {
            if (!alive.lock()) return;
            log::warn("agent helper unreachable; asking the service directly");
            askDirectly(url);
        });
    };
    context_.agentHelpers->sendMessageWithXPCKey(context_.agentHelpers->getDefaultXPCKey(),
                                                 &message, reply, unreachable);
}

void RateReminder::askDirectly(const std::string& url) {
    http_->get(url, [this](const platform::HttpResponse& response) {
        if (!response.body) {
            // No answer: no reminder at this start, and the start is not counted.
            log::warn("--STHTTPRequest error {}", response.error);
            return;
        }
        handleAnswerText(*response.body);
    });
}

void RateReminder::handleAgentHelperReply(const std::string& replyText) {
    bridge::guarded("rate reminder", [&] {
        const nlohmann::json reply = nlohmann::json::parse(replyText, nullptr, false);
        if (!reply.is_object() || !reply.contains("info")) return;
        const nlohmann::json& info = reply.at("info");
        const std::string infoText =
            info.is_string() ? info.get<std::string>()
                             : info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        log::info("agentHelper info = {}", infoText);
        const nlohmann::json success = reply.value("success", nlohmann::json(false));
        const bool succeeded =
            success.is_boolean() ? success.get<bool>() : success.is_number() && success != 0;
        // Without success there is no answer: no reminder at this start, the start not counted.
        if (succeeded && info.is_string()) handleAnswerText(infoText);
    });
}

void RateReminder::handleAnswerText(const std::string& text) {
    bridge::guarded("rate reminder", [&] {
        rate::RateAnswer answer = rate::RateAnswer::parse(text);
        const auto keys = rate::RateInfoKeys::forVersion(context_.utils->getAppVersion());
        if (auto due = rate::countRun(*context_.defaults, keys, answer))
            armTimer(*due, std::move(answer));
    });
}

void RateReminder::armTimer(std::uint64_t seconds, rate::RateAnswer answer) {
    if (timer_) g_source_remove(timer_);
    pendingAnswer_ = std::move(answer);
    auto fire = +[](gpointer data) -> gboolean {
        auto* self = static_cast<RateReminder*>(data);
        self->timer_ = 0;
        bridge::guarded("rate reminder", [&] {
            const rate::RateAnswer answer = std::move(self->pendingAnswer_);
            self->startRateAppRemind(answer);
        });
        return G_SOURCE_REMOVE;
    };
    // Milliseconds while they fit the timer's range; whole seconds (at most ~136 years) beyond.
    if (seconds <= G_MAXUINT / 1000)
        timer_ = g_timeout_add(static_cast<guint>(seconds * 1000), fire, this);
    else
        timer_ = g_timeout_add_seconds(
            static_cast<guint>(std::min<std::uint64_t>(seconds, G_MAXUINT)), fire, this);
}

void RateReminder::startRateAppRemind(const rate::RateAnswer& answer) {
    Utils& utils = *context_.utils;
    DefaultsStore& store = *context_.defaults;
    const std::string version = utils.getAppVersion();
    const auto keys = rate::RateInfoKeys::forVersion(version);
    const auto alert = rate::prepareAlert(store, keys, answer, utils.getAppName(), version);
    if (!alert) return;
    // The index of the chosen button in the alert's list ("Rate App" is 0), -1 when the alert
    // was closed without one.
    const int button = runAlert_(*alert);
    log::info("button = {}", button);
    if (auto page = rate::applyChoice(store, keys, answer, rate::choiceFor(*alert, button)))
        services_.openURL(*page);
}

std::unique_ptr<RateReminder> makeDesktopRateReminder(const AppContext& context) {
    auto runAlert = [](const rate::RateAlert& alert) {
        gtk::AlertRequest request;
        request.title = alert.title;
        request.message = alert.message;
        request.informative = alert.informative;
        request.buttons = alert.buttons;
        request.style = gtk::AlertStyle::Informational;
        GtkWindow* parent = nullptr;
        if (auto* main = gtk::WindowController::mainController();
            main && gtk_widget_get_visible(GTK_WIDGET(main->window())))
            parent = main->window();
        return gtk::runAlert(parent, request);
    };
    return std::make_unique<RateReminder>(context, std::make_unique<gtk::SoupHttpClient>(),
                                          std::move(runAlert));
}

}  // namespace oriole
