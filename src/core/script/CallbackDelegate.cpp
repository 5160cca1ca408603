/*
 * Wraps a script function kept from a page and calls it from native code. Each call converts the
 * native arguments to wire values with valueFromObject and then either invokes the function and
 * waits (call, callWithParams) or posts it without waiting (postWithParams). A waited-for result
 * is converted back with objectFromValue. Every failure is logged and answered with null. Both
 * converters are static, so they work without a delegate.
 */
#include "core/script/CallbackDelegate.h"

#include "core/runtime/Log.h"
#include "core/script/JsonText.h"

#include <exception>
#include <utility>

namespace oriole {
namespace {

// The wire tag for script undefined, given for native values that valueFromObject cannot convert.
nlohmann::json undefinedValue() {
    return {{"$undefined", 1}};
}

// This only builds warning text. The default dump throws on text that is not UTF-8, so the retry
// replaces bad bytes and the log line still shows the value.
std::string describeLoosely(const nlohmann::json& value) {
    try {
        return value.dump();
    } catch (const std::exception&) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

}  // namespace

std::unique_ptr<CallbackDelegate> CallbackDelegate::initWithContext(
    std::shared_ptr<ScriptContext> context, std::shared_ptr<ScriptFunction> callback) {
    // A null callback gives no delegate at all, so callers can test the pointer instead of calling
    // into nothing.
    if (!callback) return nullptr;
    return std::make_unique<CallbackDelegate>(std::move(context), std::move(callback));
}

nlohmann::json CallbackDelegate::call() {
    return callWithParams({});
}

nlohmann::json CallbackDelegate::callWithParams(const std::vector<nlohmann::json>& params) {
    // The field is public, so it can be null even on a delegate built by initWithContext.
    if (!callback) {
        log::error("Callback required");
        return nullptr;
    }
    try {
        // A value that is not a function is skipped without a log line, unlike a missing callback.
        if (!callback->isFunction()) return nullptr;
        std::vector<nlohmann::json> args;
        args.reserve(params.size());
        // Arguments keep their order, and a throw from any conversion or from the call itself is
        // caught below and answered with null.
        for (const auto& param : params) args.push_back(valueFromObject(param));
        const auto result = callback->call(args);
        // A call that yields nothing gives a default json, which is null, the same answer as a
        // failure.
        return result ? objectFromValue(*result) : nlohmann::json();
    } catch (const std::exception& e) {
        log::error("-[CallbackDelegate callWithParams:] error = {}", e.what());
        return nullptr;
    }
}

void CallbackDelegate::postWithParams(const std::vector<nlohmann::json>& params) {
    if (!callback) {
        log::error("Callback required");
        return;
    }
    try {
        // A non-function is skipped silently here too.
        if (!callback->isFunction()) return;
        std::vector<nlohmann::json> args;
        args.reserve(params.size());
        for (const auto& param : params) args.push_back(valueFromObject(param));
        // No result is awaited, so nothing is converted back.
        callback->post(args);
    } catch (const std::exception& e) {
        log::error("-[CallbackDelegate postWithParams:] error = {}", e.what());
    }
}

nlohmann::json CallbackDelegate::objectFromValue(const nlohmann::json& value) {
    // Every number kind collapses to double, so an integer 3 comes back as 3.0, and all structured
    // values lose their content.
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            return value.get<bool>();
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return value.get<double>();
        case nlohmann::json::value_t::string:
            return value;
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::object:
        case nlohmann::json::value_t::array:
            return nullptr;
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
            // Binary and discarded values leave the switch and are logged below.
            break;
    }
    log::error("Invalid JavaScript type");
    return nullptr;
}

nlohmann::json CallbackDelegate::valueFromObject(const nlohmann::json& object) {
    switch (object.type()) {
        case nlohmann::json::value_t::null:
            return nullptr;
        case nlohmann::json::value_t::string:
            return object;
        case nlohmann::json::value_t::boolean:
            // A boolean crosses as a number, so true becomes 1.0 and false becomes 0.0.
            return object.get<bool>() ? 1.0 : 0.0;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return object.get<double>();
        case nlohmann::json::value_t::object: {
            // A native date is passed on as {"$date": ms}, with the milliseconds read as double.
            if (isNativeDate(object)) return {{"$date", object["$date"].get<double>()}};
            auto converted = nlohmann::json::object();
            // Keys are kept and values are converted recursively, so the recursion goes as deep as
            // the nesting.
            for (const auto& [key, element] : object.items())
                converted[key] = valueFromObject(element);
            return converted;
        }
        case nlohmann::json::value_t::array: {
            auto converted = nlohmann::json::array();
            for (const auto& element : object) converted.push_back(valueFromObject(element));
            return converted;
        }
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
            break;
    }
    // Native data (binary) and discarded values end here and reach the page as undefined.
    log::warn("Warning: unknown object type for: {}", describeLoosely(object));
    return undefinedValue();
}

}  // namespace oriole
