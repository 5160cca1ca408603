#include "core/UtilTool.h"

#include "core/GlibPtr.h"
#include "core/JsonText.h"
#include "core/Log.h"
#include "core/MainQueue.h"
#include "core/ValueConv.h"

#include <glib.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace oriole {
namespace {

constexpr const char* kEvalJsWithWebView = "+[UtilTool EvalJsWithWebView:callbackFunc:paramsDic:]";
constexpr const char* kEvalJsWithWebViewNormal =
    "+[UtilTool EvalJsWithWebViewNormal:callbackFunc:paramsDic:]";
constexpr const char* kArgumentsAsJSON = "+[UtilTool argumentsAsJSON:withDebug:]";

/// Seconds from 1970-01-01 to 2001-01-01, the reference date of absolute time.
constexpr double kAbsoluteTimeOffset = 978307200.0;

std::string callText(const std::string& callbackFunc, const nlohmann::json& paramsDic) {
    return callbackFunc + "(" + UtilTool::argumentsAsJSON(paramsDic) + ");";
}

// Evaluates the call text, logging a failure the way the callback convention does.
void evaluateCall(const std::weak_ptr<ScriptTarget>& webView, const std::string& text) {
    try {
        if (const auto target = webView.lock()) target->evaluateScript(text);
    } catch (const std::exception& e) {
        log::error("{}{} [Line {}] ", e.what(), kEvalJsWithWebView, 130);
    } catch (...) {
        log::error("{}{} [Line {}] ", "unknown exception", kEvalJsWithWebView, 130);
    }
}

// Archives: a GVariant "(sv)" of a format tag and the value graph, stored little-endian.
//   null "()", boolean "b", integers "x" / "t", floating "d", text "ay" (any bytes),
//   data "(ay)", list "av", dictionary "a(ayv)" (keys as bytes, values boxed).
constexpr const char* kArchiveTag = "oriole.archive/1";

GVariant* newBytes(const void* data, std::size_t size) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, size ? data : nullptr, size, 1);
}

bool archivable(const nlohmann::json& value) {
    if (value.is_discarded()) return false;
    if (value.is_structured())
        for (const auto& element : value)
            if (!archivable(element)) return false;
    return true;
}

// Only for archivable values (checked first, so that no half-built builder is left behind).
GVariant* archiveValue(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return g_variant_new_tuple(nullptr, 0);
        case nlohmann::json::value_t::boolean:
            return g_variant_new_boolean(value.get<bool>());
        case nlohmann::json::value_t::number_integer:
            return g_variant_new_int64(value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned:
            return g_variant_new_uint64(value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float:
            return g_variant_new_double(value.get<double>());
        case nlohmann::json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            return newBytes(text.data(), text.size());
        }
        case nlohmann::json::value_t::binary: {
            const auto& bytes = value.get_binary();
            GVariant* child = newBytes(bytes.data(), bytes.size());
            return g_variant_new_tuple(&child, 1);
        }
        case nlohmann::json::value_t::array: {
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
            for (const auto& element : value)
                g_variant_builder_add_value(&builder, g_variant_new_variant(archiveValue(element)));
            return g_variant_builder_end(&builder);
        }
        case nlohmann::json::value_t::object: {
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ayv)"));
            for (const auto& [key, element] : value.items()) {
                GVariant* pair[] = {newBytes(key.data(), key.size()),
                                    g_variant_new_variant(archiveValue(element))};
                g_variant_builder_add_value(&builder, g_variant_new_tuple(pair, 2));
            }
            return g_variant_builder_end(&builder);
        }
        case nlohmann::json::value_t::discarded:
            break;
    }
    return g_variant_new_tuple(nullptr, 0);
}

std::string bytesOf(GVariant* variant) {
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(variant, &size, 1);
    return size ? std::string(static_cast<const char*>(data), size) : std::string();
}

GVariantPtr childAt(GVariant* container, gsize index) {
    return GVariantPtr(g_variant_get_child_value(container, index));
}

std::optional<nlohmann::json> unarchiveValue(GVariant* variant) {
    const std::string_view type = g_variant_get_type_string(variant);
    if (type == "()") return nlohmann::json(nullptr);
    if (type == "b") return nlohmann::json(static_cast<bool>(g_variant_get_boolean(variant)));
    if (type == "x") return nlohmann::json(static_cast<std::int64_t>(g_variant_get_int64(variant)));
    if (type == "t")
        return nlohmann::json(static_cast<std::uint64_t>(g_variant_get_uint64(variant)));
    if (type == "d") return nlohmann::json(g_variant_get_double(variant));
    if (type == "ay") return nlohmann::json(bytesOf(variant));
    if (type == "(ay)") {
        const std::string bytes = bytesOf(childAt(variant, 0).get());
        return nlohmann::json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    if (type == "av") {
        auto list = nlohmann::json::array();
        const gsize count = g_variant_n_children(variant);
        for (gsize i = 0; i < count; ++i) {
            GVariantPtr boxed(g_variant_get_variant(childAt(variant, i).get()));
            auto element = unarchiveValue(boxed.get());
            if (!element) return std::nullopt;
            list.push_back(std::move(*element));
        }
        return list;
    }
    if (type == "a(ayv)") {
        auto dictionary = nlohmann::json::object();
        const gsize count = g_variant_n_children(variant);
        for (gsize i = 0; i < count; ++i) {
            const GVariantPtr pair = childAt(variant, i);
            GVariantPtr boxed(g_variant_get_variant(childAt(pair.get(), 1).get()));
            auto element = unarchiveValue(boxed.get());
            if (!element) return std::nullopt;
            dictionary[bytesOf(childAt(pair.get(), 0).get())] = std::move(*element);
        }
        return dictionary;
    }
    return std::nullopt;
}

}  // namespace

void UtilTool::EvalJsWithWebView(std::weak_ptr<ScriptTarget> webView,
                                 const std::string& callbackFunc, const nlohmann::json& paramsDic) {
    if (callbackFunc.empty()) return;
    try {
        std::string text = callText(callbackFunc, paramsDic);
        if (webView.expired()) return;
        if (isMainThread()) {
            evaluateCall(webView, text);
            return;
        }
        runOnMain([webView = std::move(webView), text = std::move(text)] {
            evaluateCall(webView, text);
        });
    } catch (const std::exception& e) {
        log::error("{}{} [Line {}] ", e.what(), kEvalJsWithWebView, 130);
    }
}

void UtilTool::EvalJsWithWebViewNormal(std::weak_ptr<ScriptTarget> webView,
                                       const std::string& callbackFunc,
                                       const nlohmann::json& paramsDic) {
    if (callbackFunc.empty()) return;
    try {
        std::string text = callText(callbackFunc, paramsDic);
        if (isMainThread())
            evaluateIn(webView, text);
        else
            runOnMain([webView, text] { evaluateIn(webView, text); });
        log::debug("jsString = [\n{} \n]{} [Line {}] ", text, kEvalJsWithWebViewNormal, 157);
    } catch (const std::exception& e) {
        log::error("{} [Line {}] error = {}", kEvalJsWithWebViewNormal, __LINE__, e.what());
    }
}

void UtilTool::EvalJsWithWebViewOpt(std::weak_ptr<ScriptTarget> webView,
                                    const std::string& callbackFunc,
                                    const nlohmann::json& paramsDic) {
    if (callbackFunc.empty()) return;
    oriole::runInBackground([webView = std::move(webView), callbackFunc, paramsDic] {
        const std::string text = callText(callbackFunc, paramsDic);
        instance().setRefWebView(webView);
        log::debug("jsString = [\n{} \n]", text);
        // The worker waits; the main thread never does.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        runOnMain([text, done] {
            instance().mainThreadEvaluatingJavaScript(text);
            done->set_value();
        });
        finished.wait();
    });
}

std::string UtilTool::argumentsAsJSON(const nlohmann::json& value, bool /*withDebug*/) {
    const nlohmann::json wrapped = nlohmann::json::array({value});
    if (!hasJSONForm(wrapped)) return "null";
    try {
        const std::string text = wrapped.dump();
        return text.substr(1, text.size() - 2);
    } catch (const std::exception& e) {
        log::error("utilTool argumentsAsJSON error = {}{} [Line {}] ", e.what(), kArgumentsAsJSON,
                   66);
        return "null";
    }
}

std::optional<nlohmann::json> UtilTool::getDicFromJsonFile(const std::string& path) {
    try {
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
            return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string text = bytes.str();
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
            return std::nullopt;
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
        auto dictionary = nlohmann::json::object();
        for (auto& [key, value] : parsed.items())
            if (!value.is_null()) dictionary[key] = std::move(value);
        return dictionary;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool UtilTool::isContainKey(const std::string& key, const nlohmann::json* dictionary) {
    if (!dictionary || dictionary->is_null()) return false;
    if (!dictionary->is_object()) {
        log::error("isContainKey error = cannot look up key '{}' in a value of type {}", key,
                   dictionary->type_name());
        return false;
    }
    return dictionary->contains(key);
}

std::string UtilTool::getFileSizeString(std::uint64_t size, bool si) {
    static constexpr const char* kUnits[] = {"Bytes", "KB", "MB", "GB", "TB",
                                             "PB",    "EB", "ZB", "YB"};
    const double base = si ? 1000.0 : 1024.0;
    double amount = static_cast<double>(size) / base;
    std::size_t unit = 1;
    while (amount > base && unit + 1 < std::size(kUnits)) {
        amount /= base;
        ++unit;
    }
    amount = std::max(amount, 0.1);
    // Always a decimal point, whatever the locale.
    char number[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(number, sizeof number, "%0.1f", amount);
    return std::string(number) + kUnits[unit];
}

bool UtilTool::isValidJSONObject(const nlohmann::json& value) {
    return (value.is_array() || value.is_object()) && hasJSONForm(value);
}

std::vector<std::uint8_t> UtilTool::NSArray2NSData(const nlohmann::json& list) {
    try {
        if (!archivable(list)) throw std::invalid_argument("the value graph holds a non-value");
        GVariant* members[] = {g_variant_new_string(kArchiveTag),
                               g_variant_new_variant(archiveValue(list))};
        GVariantPtr archive(g_variant_ref_sink(g_variant_new_tuple(members, 2)));
        if (G_BYTE_ORDER == G_BIG_ENDIAN) archive.reset(g_variant_byteswap(archive.get()));
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_data(archive.get()));
        return std::vector<std::uint8_t>(data, data + g_variant_get_size(archive.get()));
    } catch (const std::exception& e) {
        log::error("NSArray2NSData error = {}", e.what());
        return {};
    }
}

std::optional<nlohmann::json> UtilTool::NSData2NSArray(const std::vector<std::uint8_t>& data) {
    try {
        GBytesPtr bytes(g_bytes_new(data.data(), data.size()));
        GVariantPtr archive(g_variant_ref_sink(
            g_variant_new_from_bytes(G_VARIANT_TYPE("(sv)"), bytes.get(), FALSE)));
        if (G_BYTE_ORDER == G_BIG_ENDIAN) archive.reset(g_variant_byteswap(archive.get()));
        if (!g_variant_is_normal_form(archive.get())) return std::nullopt;
        const GVariantPtr tag = childAt(archive.get(), 0);
        if (g_strcmp0(g_variant_get_string(tag.get(), nullptr), kArchiveTag) != 0)
            return std::nullopt;
        GVariantPtr root(g_variant_get_variant(childAt(archive.get(), 1).get()));
        return unarchiveValue(root.get());
    } catch (const std::exception& e) {
        log::error("NSData2NSArray error = {}", e.what());
        return std::nullopt;
    }
}

void UtilTool::addTimeStampKeyValue(nlohmann::json& dictionary) {
    if (!dictionary.is_object() && !dictionary.is_null()) return;
    const double now = static_cast<double>(g_get_real_time()) / G_USEC_PER_SEC;
    dictionary["timestramp"] = now - kAbsoluteTimeOffset;
}

void UtilTool::runInBackground(std::function<void()> block) {
    oriole::runInBackground(std::move(block));
}

UtilTool& UtilTool::instance() {
    static UtilTool* shared = new UtilTool;
    return *shared;
}

std::weak_ptr<ScriptTarget> UtilTool::refWebView() const {
    std::lock_guard lock(mutex_);
    return refWebView_;
}

void UtilTool::setRefWebView(std::weak_ptr<ScriptTarget> webView) {
    std::lock_guard lock(mutex_);
    refWebView_ = std::move(webView);
}

void UtilTool::mainThreadEvaluatingJavaScript(const std::string& script) {
    evaluateIn(refWebView(), script);
}

}  // namespace oriole
