// Shared helpers: the script callback convention (answering the page by calling a script
// function it named), JSON files and option dictionaries, size texts and archives.
#pragma once

#include "core/script/ScriptTarget.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace oriole {

class UtilTool {
  public:
    /// The script callback convention: evaluates "name(argument);" in the web view, where the
    /// argument is argumentsAsJSON(paramsDic). An empty name or no web view: nothing. On the
    /// main thread the text is evaluated before this returns; on any other thread it is queued
    /// onto the main queue, in order.
    static void EvalJsWithWebView(std::weak_ptr<ScriptTarget> webView,
                                  const std::string& callbackFunc, const nlohmann::json& paramsDic);
    /// The same call text, evaluated at once (main thread only; from another thread it is
    /// queued), then logged.
    static void EvalJsWithWebViewNormal(std::weak_ptr<ScriptTarget> webView,
                                        const std::string& callbackFunc,
                                        const nlohmann::json& paramsDic);
    /// Builds the call text on the default-priority background queue, stores the web view in
    /// the shared instance's refWebView and has the main thread evaluate it in that same web
    /// view (not whatever refWebView holds by then), the worker waiting until that is done.
    /// Returns at once. An empty name: nothing.
    static void EvalJsWithWebViewOpt(std::weak_ptr<ScriptTarget> webView,
                                     const std::string& callbackFunc,
                                     const nlohmann::json& paramsDic);

    /// The script literal of a value: the value wrapped in a one-element array, serialised
    /// compactly, brackets removed. "null" when the value has no JSON form.
    static std::string argumentsAsJSON(const nlohmann::json& value, bool withDebug = false);

    /// Present-key rule: the dictionary exists and holds the key. A dictionary that is not an
    /// object (a list, a text) holds no key; the fault is logged.
    static bool isContainKey(const std::string& key, const nlohmann::json* dictionary);

    /// Loads a JSON object file as a dictionary: the path must name a regular file of at most
    /// kMaxConfigFileBytes, the bytes must be UTF-8 JSON text nested at most kMaxJsonNesting
    /// deep whose top level is an object. Top-level null values are dropped. Anything else
    /// answers nullopt; a device file, an oversized or an over-deep one is also logged.
    static std::optional<nlohmann::json> getDicFromJsonFile(const std::string& path);

    /// "%0.1f%@": the size in KB, MB, ... (base 1000 when `si`, else 1024); at least 0.1.
    static std::string getFileSizeString(std::uint64_t size, bool si);

    /// Whether the value can be serialised as JSON text: an array or object whose contents
    /// all have a JSON form.
    static bool isValidJSONObject(const nlohmann::json& value);

    /// Archives a list and the value graph inside it (lists, dictionaries, texts, numbers,
    /// booleans, null, dates, data) as a binary property list; empty when the value is no
    /// list or cannot be archived.
    static std::vector<std::uint8_t> NSArray2NSData(const nlohmann::json& list);
    /// The list of an archive; nullopt for bytes that are no archive or whose top level is no
    /// list.
    static std::optional<nlohmann::json> NSData2NSArray(const std::vector<std::uint8_t>& data);

    /// Sets "timestramp" to the current absolute time: seconds (floating) since
    /// 2001-01-01 00:00:00 UTC.
    static void addTimeStampKeyValue(nlohmann::json& dictionary);

    /// Runs `block` asynchronously on the default-priority background queue.
    static void runInBackground(std::function<void()> block);

    /// The shared instance, created on first use, never released.
    static UtilTool& instance();

    /// The web view of the last background evaluation (none at first).
    std::weak_ptr<ScriptTarget> refWebView() const;
    void setRefWebView(std::weak_ptr<ScriptTarget> webView);
    /// Created empty; nothing reads it.
    std::vector<std::string> jsStringList;

    /// Evaluates `script` in refWebView. Main thread only.
    void mainThreadEvaluatingJavaScript(const std::string& script);

  private:
    UtilTool() = default;

    mutable std::mutex mutex_;
    std::weak_ptr<ScriptTarget> refWebView_;
};

}  // namespace oriole
