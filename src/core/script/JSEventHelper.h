// DOM events dispatched into the page: three fixed script templates (a plain event, an event
// with `data`, a custom event with a URI-encoded `detail`), evaluated in a web view.
#pragma once

#include "core/script/ScriptTarget.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace oriole {

class JSEventHelper {
  public:
    /// The script expression that receives the event ("document" unless given).
    struct ForObject {
        std::string target;
    };
    /// The dictionary that becomes the event's `data`.
    struct WithArgs {
        nlohmann::json data;
    };
    /// The text that becomes the custom event's `detail`.
    struct ForDetail {
        std::string detail;
    };

    /// A plain bubbling, non-cancelable event. The evaluation passes through the
    /// high-priority background queue to the main queue, so it never runs before the current
    /// main-thread work has finished.
    static void triggerEvent(const std::string& event, std::weak_ptr<ScriptTarget> webView);
    static void triggerEvent(const std::string& event, const ForObject& object,
                             std::weak_ptr<ScriptTarget> webView);
    /// A plain event carrying `data`, evaluated at once (main thread; from another thread it
    /// is queued onto the main queue).
    static void triggerEvent(const std::string& event, const WithArgs& args,
                             std::weak_ptr<ScriptTarget> webView);
    static void triggerEvent(const std::string& event, const WithArgs& args,
                             const ForObject& object, std::weak_ptr<ScriptTarget> webView);
    /// A custom event whose `detail` is the text, evaluated at once (as above).
    static void triggerEvent(const std::string& event, const ForDetail& detail,
                             std::weak_ptr<ScriptTarget> webView);
    static void triggerEvent(const std::string& event, const ForDetail& detail,
                             const ForObject& object, std::weak_ptr<ScriptTarget> webView);

    /// The script texts of the three templates; names and targets are inserted verbatim.
    static std::string plainEventScript(const std::string& event, const std::string& target);
    static std::string dataEventScript(const std::string& event, const nlohmann::json& data,
                                       const std::string& target);
    static std::string detailEventScript(const std::string& event, const std::string& detail,
                                         const std::string& target);

    /// URL percent-escaping of UTF-8 text: letters, digits, "-._~" and the URL punctuation
    /// "!#$&'()*+,/:;=?@" stay; every other byte becomes %XX.
    static std::string escapeDetail(const std::string& text);
};

}  // namespace oriole
