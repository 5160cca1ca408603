/*
 * Backs the root's notice object. notify hands the title and content to the desktop's notification
 * service. alert builds an AlertPanel from the options and checks the buttons and alertType before
 * anything is shown. The helpers in the anonymous namespace turn option values into panel
 * settings, and turn the button the user chose into the script answer. scriptClass registers the
 * two operations with their option docs and a failure answer of kNoAnswer.
 */
#include "bridge/Notice.h"

#include "bridge/WebViewDelegate.h"
#include "core/runtime/Log.h"
#include "core/script/ValueConv.h"
#include "platform/Desktop.h"
#include "platform/WebViewHost.h"

#include <exception>
#include <optional>
#include <utility>

namespace oriole::bridge {
namespace {

using Style = platform::AlertPanel::Style;

// The alert kinds by their `alertType` names.
constexpr std::pair<const char*, Style> kAlertKinds[] = {
    {"Alert", Style::Alert},
    {"Information", Style::Informational},
    {"Critical", Style::Critical},
};

// Linear search of kAlertKinds by exact, case-sensitive name. "information" or "Informational"
// match nothing and yield nullopt, so alert shows nothing.
std::optional<Style> alertStyle(const std::string& kind) {
    for (const auto& [name, style] : kAlertKinds)
        if (kind == name) return style;
    return std::nullopt;
}

// The button titles the panel shows: the first three of one to four; none for another count
// or a `buttons` that is not a list. Titles that are not texts show as "%@" renders them.
std::optional<std::vector<std::string>> shownButtons(const Options& options) {
    const nlohmann::json* buttons = options.find("buttons");
    // The count is checked before any title is read. Five titles or an empty list reject the whole
    // panel rather than showing a shortened one.
    if (!buttons || !buttons->is_array() || buttons->empty() || buttons->size() > 4)
        return std::nullopt;
    std::vector<std::string> titles;
    // The i < 3 bound drops a fourth title: ["OK","Cancel","Other","More"] gives the panel three
    // buttons.
    for (std::size_t i = 0; i < buttons->size() && i < 3; ++i)
        titles.push_back(describeLeniently(&(*buttons)[i]));
    return titles;
}

// The panel's answer for the chosen button: default 1, alternate 0, other -1.
std::uint64_t panelAnswer(int button) {
    // runAlertPanel reports a 0-based button index. Index 2, or any other value including a
    // negative one, maps to kNoAnswer.
    if (button == 0) return 1;
    if (button == 1) return 0;
    return Notice::kNoAnswer;
}

}  // namespace

std::shared_ptr<BridgeObject> Notice::create(WebViewDelegate& root) {
    platform::Desktop* desktop = root.desktop();
    // Returning nullptr leaves the root without a notice member, rather than with one whose
    // operations fail.
    if (!desktop || !available(*desktop)) return nullptr;
    return std::make_shared<Notice>(*desktop, root.host());
}

bool Notice::available(platform::Desktop& desktop) {
    return desktop.userNotifications().available();
}

const BridgeClass& Notice::bridgeClass() const {
    return scriptClass();
}

const BridgeClass& Notice::scriptClass() {
    // Only notify: and alert: are callable; no field is visible.
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("Notice");
        c.names({{"notify:", "notify"}, {"alert:", "alert"}});
        c.op("notify:", &Notice::notify)
            .doc(
                "Shows a desktop notification; answers the empty text, or why it could not be "
                "shown.")
            .option("title", "string", "the notification's title")
            .option("content", "string", "the notification's text")
            .op("alert:", &Notice::alert)
            .onFailure(Value(kNoAnswer))
            .doc(
                "Shows a modal alert and answers the button pressed: 1 for the first, 0 for the "
                "second, 18446744073709551615 for the third or when nothing could be shown.")
            .option("title", "string", "the alert's title")
            .option("message", "string", "the alert's text")
            .option("buttons", "string[]",
                    "one to four button titles, the first three shown; any other count shows "
                    "nothing")
            .option("alertType", "'Alert' | 'Information' | 'Critical'",
                    "the kind of alert; any other shows nothing", "Alert")
            .showOnlyOperations({"notify:", "alert:"});
        return c;
    }();
    return cls;
}

std::string Notice::notify(const Options& options) {
    // Errors are the answer, not an exception in the page.
    try {
        // anyText gives "" for missing keys, so a notification with neither key still goes to
        // deliver.
        return desktop_.userNotifications().deliver(options.anyText("title"),
                                                    options.anyText("content"));
    } catch (const std::exception& e) {
        // The same exception text is logged and returned, so the page sees the description the log
        // holds.
        log::error("notify: [Line {}] error = {}", __LINE__, e.what());
        return e.what();
    }
}

std::uint64_t Notice::alert(const Options& options) {
    platform::AlertPanel panel;
    panel.title = options.anyText("title");
    panel.message = options.anyText("message");
    const auto buttons = shownButtons(options);
    const auto kind = options.find("alertType");
    // An absent alertType means "Alert". A value that is present but not text is rendered as text
    // first, and must still match a kind name exactly.
    const auto style = alertStyle(kind ? describeLeniently(kind) : std::string("Alert"));
    // Both checks run after title and message are read but before the panel runs. Bad buttons or a
    // bad kind answer kNoAnswer with no window shown.
    if (!buttons || !style) return kNoAnswer;
    panel.buttons = *buttons;
    panel.style = *style;
    // Without a host, the panel runs with no parent window.
    platform::PlatformWindow* parent = host_ ? host_->window() : nullptr;
    return panelAnswer(desktop_.panels().runAlertPanel(parent, panel));
}

}  // namespace oriole::bridge
