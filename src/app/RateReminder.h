// The rate-the-application reminder: at start it asks the maker's service whether to remind,
// counts the start, and when the count has passed the service's limit shows an alert some
// seconds later that offers to open the review page.
#pragma once

#include "core/rate/RateRemind.h"
#include "platform/AppServices.h"
#include "platform/HttpClient.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace oriole {

struct AppContext;

class RateReminder {
  public:
    /// Runs the alert modally; answers the chosen button's index, or -1 when it was closed
    /// another way.
    using AlertRunner = std::function<int(const rate::RateAlert&)>;

    /// `context` names the application and keeps the reminder's state in its defaults, and
    /// its desktop opens the pages the user chooses; `http` asks the service; `runAlert` shows
    /// the alert. `context` outlives the reminder.
    RateReminder(const AppContext& context, std::unique_ptr<platform::HttpClient> http,
                 AlertRunner runAlert);
    /// Stops the alert timer and any request under way.
    ~RateReminder();
    RateReminder(const RateReminder&) = delete;
    RateReminder& operator=(const RateReminder&) = delete;

    /// First half, at the end of start-up, with the application settings (or none): checks
    /// that the reminder may run and sends the query. Main thread; never throws.
    void common_native_app_rate_remind(const nlohmann::json* appExInfo);

    /// Reads the service's answer text, counts this start and arms the alert timer when due.
    void handleAnswerText(const std::string& text);

    /// Second half, from the timer, with the answer: shows the alert and carries out the
    /// chosen button. Main thread.
    void startRateAppRemind(const rate::RateAnswer& answer);

    /// Whether the alert timer is armed (tests).
    bool timerArmed() const { return timer_ != 0; }

  private:
    /// Sends the query through the shell's agent helper; asks directly when the helper cannot
    /// be reached.
    void askThroughAgentHelper(const std::string& url);
    void askDirectly(const std::string& url);
    /// The helper's answer: {success, info}, `info` the service's answer text.
    void handleAgentHelperReply(const std::string& replyText);
    void armTimer(std::uint64_t seconds, rate::RateAnswer answer);

    const AppContext& context_;
    std::unique_ptr<platform::HttpClient> http_;
    platform::AppServices& services_;
    AlertRunner runAlert_;
    guint timer_ = 0;
    rate::RateAnswer pendingAnswer_;
    // Answers that arrive after the reminder went find this gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

/// The reminder on the desktop: libsoup for the query, GIO's default handlers for the pages,
/// and the shell's dialog layer for the alert (modal, over the main window when it is shown).
std::unique_ptr<RateReminder> makeDesktopRateReminder(const AppContext& context);

}  // namespace oriole
