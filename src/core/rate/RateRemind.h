// The rate-the-application reminder's logic, free of any desktop: whether the reminder may run,
// the query sent to the maker's service, its answer read with defaults, the per-version run
// counter, the alert's texts and buttons, and what each button leaves in the defaults store.
#pragma once

#include "core/store/DefaultsStore.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oriole::rate {

// Defaults-store keys.
inline constexpr const char* kEnableInNoSandboxKey = "RateApp_enableInNoSandbox";
inline constexpr const char* kCloseKey = "RateApp_CLOSE";

// The alert.
inline constexpr const char* kDefaultRateMessage = "Your evaluation, our motivation.";
inline constexpr const char* kRateAppButton = "Rate App";
inline constexpr const char* kRemindLaterButton = "Remind Later";
inline constexpr const char* kFAQButton = "FAQ";
inline constexpr const char* kDontRemindButton = "Don't remind";

/// The per-version keys of the reminder's state.
struct RateInfoKeys {
    std::string runTimes;        // "<version>_RateInfo_runTimes"
    std::string clickRate;       // "<version>_RateInfo_ClickRate"
    std::string clickDontRemid;  // "<version>_RateInfo_ClickDontRemid"

    static RateInfoKeys forVersion(const std::string& version);
};

/// Whether this start may ask the service: the store allows the reminder outside the sandbox
/// (or the application runs in one), the store has not closed it, and `enableNativeRate` of
/// the application settings is true.
bool mayRemind(const DefaultsStore& store, bool sandboxed, const nlohmann::json* appExInfo);

/// "<base>/services/get_enable_rate?appName=..&version=..&app_name=..&user_id=&token=&expire=&_=<now>"
/// with `now` in seconds since 1970 ("%f"). Each value is escaped as a query value, so a name
/// holding "&", "=", "#" or "%" stays one value; then every character of the whole text that
/// a URL may not hold (spaces, non-ASCII, quotes, ...) is percent-escaped as UTF-8, while the
/// base URL's own escapes are kept. Trailing slashes of the base are dropped.
std::string queryURL(const std::string& base, const std::string& appName,
                     const std::string& version, double now);

/// The service's answer with every setting's default filled in.
struct RateAnswer {
    /// The answer object as it came (an empty object when the answer was no object).
    nlohmann::json object = nlohmann::json::object();
    bool enableRate = false;
    std::uint64_t startRunningSecs = 90;
    std::uint64_t maxRunTimes = 3;
    bool enableUserClose = false;
    std::string rateMessage;
    std::string FAQURL;
    /// Present only when the answer holds it as a text.
    std::optional<std::string> ReviewURL;

    /// Reads an answer object; anything that is no object gives every default. A key of the
    /// wrong shape is logged and keeps its default. Never throws.
    static RateAnswer fromObject(const nlohmann::json& object);
    /// Parses the answer text as JSON first; text that is no JSON gives every default.
    static RateAnswer parse(const std::string& text);

    /// Whether the reminder goes on: the answer enables it and names the review page.
    bool enabled() const { return enableRate && ReviewURL.has_value(); }
};

/// Counts this start for an enabled answer: when the counter already passed `maxRunTimes`,
/// answers the seconds after which the alert is due; then stores the counter plus one and
/// saves the store. An answer that does not enable the reminder changes nothing.
std::optional<std::uint64_t> countRun(DefaultsStore& store, const RateInfoKeys& keys,
                                      const RateAnswer& answer);

/// The alert to show; the first button is the default.
struct RateAlert {
    std::string title;
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;
};

/// Records the two choice flags as false where absent (and saves), then builds the alert;
/// nothing when the user asked not to be reminded for this version.
std::optional<RateAlert> prepareAlert(DefaultsStore& store, const RateInfoKeys& keys,
                                      const RateAnswer& answer, const std::string& appName,
                                      const std::string& version);

enum class RateChoice { None, RateApp, RemindLater, FAQ, DontRemind };

/// The choice behind button `index` of the alert (None for -1 or an unknown index).
RateChoice choiceFor(const RateAlert& alert, int index);

/// Stores what the choice means and saves the store; answers the page to open, if any: the
/// review page for "Rate App", the FAQ page for "FAQ" (only links isOpenableLink takes are
/// opened; anything else is logged and left).
std::optional<std::string> applyChoice(DefaultsStore& store, const RateInfoKeys& keys,
                                       const RateAnswer& answer, RateChoice choice);

/// Whether a link named by the service may be handed to the desktop: an http or https URL
/// with a host, or a mailto URL with an address, holding only characters a URL may hold.
/// Other schemes (file, javascript, data, ...) could run or reveal something local.
bool isOpenableLink(const std::string& url);

}  // namespace oriole::rate
