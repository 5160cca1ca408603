/*
 * Converts between JSON values and libplist node trees. Writing recurses from a JSON value into a
 * newly built tree, which is then rendered as XML. Reading loads a file, checks its nesting from
 * the raw bytes, lets libplist parse it, and recurses back into JSON. Each direction checks depth
 * before it recurses, so neither recursion goes deeper than kMaxJsonNesting. A builder that meets
 * a value with no property-list form returns null, and that null travels up through every
 * enclosing builder, whose PlistPtr frees the partial tree.
 */
#include "core/script/PropertyList.h"

#include "core/config/ConfigFile.h"
#include "core/files/Base64.h"
#include "core/script/ArchiveShape.h"
#include "core/script/JsonText.h"
#include "core/script/PlistPtr.h"
#include "core/script/TimeStamp.h"

#include <glib.h>
#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>

namespace oriole {
namespace {

plist_t nodeOf(const nlohmann::json& value);

// Each child node belongs to the dictionary once it is set. On an early return the PlistPtr
// therefore frees the partial dictionary together with everything already inserted. A key that is
// not UTF-8 fails the whole value.
plist_t dictionaryOf(const nlohmann::json& object) {
    PlistPtr dict(plist_new_dict());
    for (const auto& [key, member] : object.items()) {
        if (!g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr)) return nullptr;
        plist_t node = nodeOf(member);
        if (!node) return nullptr;
        plist_dict_set_item(dict.get(), key.c_str(), node);
    }
    return dict.release();
}

// As in dictionaryOf, one element without a property-list form makes the whole array fail, and the
// PlistPtr frees the elements already appended.
plist_t arrayOf(const nlohmann::json& list) {
    PlistPtr array(plist_new_array());
    for (const auto& element : list) {
        plist_t node = nodeOf(element);
        if (!node) return nullptr;
        plist_array_append_item(array.get(), node);
    }
    return array.release();
}

plist_t nodeOf(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::object:
            return dictionaryOf(value);
        case nlohmann::json::value_t::array:
            return arrayOf(value);
        case nlohmann::json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            // A property-list string is UTF-8 without NUL bytes.
            if (text.find('\0') != std::string::npos ||
                !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
                return nullptr;
            return plist_new_string(text.c_str());
        }
        case nlohmann::json::value_t::boolean:
            return plist_new_bool(value.get<bool>() ? 1 : 0);
        case nlohmann::json::value_t::number_unsigned:
            return plist_new_uint(value.get<std::uint64_t>());
        // For example, 5 stays an unsigned integer, while -5 is stored as the real -5.0 and reads
        // back as the floating -5.0.
        case nlohmann::json::value_t::number_integer: {
            const auto number = value.get<std::int64_t>();
            // libplist keeps integers unsigned; a negative one goes in as a real.
            return number >= 0 ? plist_new_uint(static_cast<std::uint64_t>(number))
                               : plist_new_real(static_cast<double>(number));
        }
        // NaN and the infinities have no property-list form, so they fail the whole value.
        case nlohmann::json::value_t::number_float: {
            const double number = value.get<double>();
            return std::isfinite(number) ? plist_new_real(number) : nullptr;
        }
        default:
            return nullptr;  // null, binary and discarded values have no property-list form
    }
}

nlohmann::json valueOf(plist_t node);

// `keep` releases the iterator with std::free on every exit. Each key that libplist hands out is
// freed after use, including the one returned with the final, empty step. A null key becomes the
// empty member name.
nlohmann::json dictionaryValue(plist_t node) {
    nlohmann::json object = nlohmann::json::object();
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    const std::unique_ptr<void, decltype(&std::free)> keep(iter, &std::free);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iter, &key, &item);
        if (!item) {
            std::free(key);
            break;
        }
        object[key ? key : ""] = valueOf(item);
        std::free(key);
    }
    return object;
}

// Each listed node type maps to one JSON value; any other node type becomes null rather than
// failing the read.
nlohmann::json valueOf(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_DICT:
            return dictionaryValue(node);
        case PLIST_ARRAY: {
            nlohmann::json list = nlohmann::json::array();
            for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i)
                list.push_back(valueOf(plist_array_get_item(node, i)));
            return list;
        }
        // Keys and strings both come back as owned C strings that must be freed; a null result
        // reads as the empty text.
        case PLIST_STRING:
        case PLIST_KEY: {
            char* text = nullptr;
            if (plist_get_node_type(node) == PLIST_STRING)
                plist_get_string_val(node, &text);
            else
                plist_get_key_val(node, &text);
            std::string out = text ? text : "";
            std::free(text);
            return out;
        }
        case PLIST_BOOLEAN: {
            std::uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return flag != 0;
        }
        case PLIST_UINT: {
            std::uint64_t number = 0;
            plist_get_uint_val(node, &number);
            return number;
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            return number;
        }
        // Property-list dates count seconds from 2001, and adding kAbsoluteTimeOffset gives Unix
        // seconds, sent in milliseconds. For example, seconds 0 and micro 500000 give 978307200.5
        // s, so the result is {"$date": 978307200500}.
        case PLIST_DATE: {
            std::int32_t seconds = 0, micro = 0;
            plist_get_date_val(node, &seconds, &micro);
            const double unix = kAbsoluteTimeOffset + seconds + micro / 1e6;
            return nlohmann::json{{"$date", static_cast<std::int64_t>(std::llround(unix * 1000))}};
        }
        // Raw bytes have no JSON form, so they travel as Base64 text; the buffer libplist returned
        // is freed after encoding.
        case PLIST_DATA: {
            char* bytes = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            std::string out = base64EncodedString(std::string_view(bytes ? bytes : "", length));
            std::free(bytes);
            return out;
        }
        default:
            return nullptr;
    }
}

// How deep the dictionaries and arrays of an XML property list nest, read from its tags.
bool xmlNestingWithin(std::string_view text, int limit) {
    // Only tags whose name starts with dict or array count. An opening tag adds one, a closing tag
    // removes one, and a self-closing tag such as <array/> leaves the depth unchanged, so
    // "<dict><array/></dict>" peaks at 1. The function answers false as soon as the depth passes
    // `limit`.
    int depth = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        const std::string_view rest = text.substr(at + 1);
        const bool closing = rest.starts_with("/");
        const std::string_view name = closing ? rest.substr(1) : rest;
        if (!name.starts_with("dict") && !name.starts_with("array")) continue;
        const auto end = rest.find('>');
        const bool empty = end != std::string_view::npos && end > 0 && rest[end - 1] == '/';
        if (closing)
            --depth;
        else if (!empty && ++depth > limit)
            return false;
    }
    return true;
}

}  // namespace

// The JSON depth is checked first so that the recursion in nodeOf stays bounded. A null from
// nodeOf, caused by any member without a property-list form, yields none.
std::optional<std::string> xmlPropertyList(const nlohmann::json& value) {
    if (!jsonValueNestingWithin(value)) return std::nullopt;
    PlistPtr root(nodeOf(value));
    if (!root) return std::nullopt;
    char* xml = nullptr;
    std::uint32_t length = 0;
    // The XML buffer is copied using its explicit length, then freed with libplist's own function.
    plist_to_xml(root.get(), &xml, &length);
    if (!xml) return std::nullopt;
    std::string out(xml, length);
    plist_to_xml_free(xml);
    return out;
}

std::optional<nlohmann::json> readPropertyListFile(const std::string& path, std::string& error) {
    FileRead file = readRegularFile(path);
    if (!file.bytes) {
        error = path + " " + file.error;
        return std::nullopt;
    }
    const std::string& bytes = *file.bytes;
    // Binary property lists start with the "bplist00" magic, and anything else is checked as XML.
    // The length must fit the 32-bit size that plist_from_memory takes. Nesting is checked on the
    // raw bytes, so a file nested too deeply is refused before libplist parses it.
    const bool binary = bytes.starts_with("bplist00");
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max() ||
        (binary ? !archiveShapeWithin(bytes, kMaxJsonNesting)
                : !xmlNestingWithin(bytes, kMaxJsonNesting))) {
        error = path + " is no property list this can read";
        return std::nullopt;
    }
    plist_t root = nullptr;
    // plist_from_memory detects the format itself and leaves `root` null when the bytes hold no
    // property list; `kept` frees the tree once it has been converted.
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    PlistPtr kept(root);
    if (!root) {
        error = path + " is no property list";
        return std::nullopt;
    }
    return valueOf(root);
}

}  // namespace oriole
