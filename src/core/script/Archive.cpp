/*
 * Converts between JSON value graphs and binary property-list archives through libplist.
 * archiveList checks that the value is a list with no discarded element, builds nodes recursively
 * with archiveValue and writes them with toBin. unarchiveList checks the magic and the object
 * table with archiveShapeWithin before libplist parses anything, then rebuilds the JSON with
 * unarchiveValue and its helpers. Dates and unsigned integers above the signed 64-bit range are
 * built by hand as a one-object binary list, and read back by writing a lone copy of the node and
 * inspecting its marker byte. Both entry points log failures and return an empty vector or nullopt
 * instead of throwing.
 */
#include "core/script/Archive.h"

#include "core/runtime/Log.h"
#include "core/script/ArchiveShape.h"
#include "core/script/JsonText.h"
#include "core/script/PlistPtr.h"
#include "core/script/TimeStamp.h"

#include <glib.h>
#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace oriole {
namespace {

// libplist 2.2 makes no 16-byte integers and reads dates only as whole seconds and
// microseconds (losing the sign between -1 and 0 s), so those two kinds are built from, and
// read back through, a binary property list holding the one object.

struct PlistBinDeleter {
    // Releases the buffer that plist_to_bin allocated; a null pointer means the write failed and
    // there is nothing to free.
    void operator()(char* bytes) const {
        if (bytes) plist_to_bin_free(bytes);
    }
};

// Dictionary iterators, which libplist allocates with malloc.
struct MallocDeleter {
    void operator()(void* p) const { std::free(p); }
};

// In a binary property list the high nibble of a marker is the object type and the low nibble
// gives the size. 0x13 is an integer of 2^3 = 8 bytes, which libplist writes for negative values.
constexpr std::uint8_t kSignedIntMarker = 0x13;    // 8-byte integer
// Type 1 with 2^4 = 16 bytes; only this width can carry unsigned values above the signed 64-bit
// range.
constexpr std::uint8_t kUnsignedIntMarker = 0x14;  // 16-byte integer
// Type 3 is a date, stored as an 8-byte big-endian real.
constexpr std::uint8_t kDateMarker = 0x33;         // 8-byte real
// The "$class" UID values: 0 stands for null, 1 tags a text kept as data, and 2 tags a dictionary
// with such keys.
constexpr std::uint64_t kNullUid = 0;
constexpr std::uint64_t kTextUid = 1;
constexpr std::uint64_t kDictionaryUid = 2;
constexpr const char* kClassKey = "$class";

// plist_from_bin takes a 32-bit length, so longer input is refused. When parsing fails, root stays
// null and the returned PlistPtr is empty.
PlistPtr fromBin(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    plist_t root = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    return PlistPtr(root);
}

// nullopt when libplist produced no buffer; otherwise the bytes are copied out before the deleter
// frees them.
std::optional<std::string> toBin(plist_t root) {
    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &raw, &length);
    const std::unique_ptr<char, PlistBinDeleter> bytes(raw);
    if (!bytes) return std::nullopt;
    return std::string(bytes.get(), length);
}

// Eight bytes, most significant first, as binary property lists store integers. For example,
// 0x0102 becomes 00 00 00 00 00 00 01 02.
void appendBigEndian(std::string& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::uint64_t readBigEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    // Reads exactly 8 bytes, so the caller must have checked that they are there.
    for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
    return value;
}

// The node of one scalar object given as its marker byte and payload.
PlistPtr scalarNode(std::uint8_t marker, std::string_view payload) {
    // Layout: magic, the object at offset 8, a one-byte offset table holding 8, then the 32-byte
    // trailer. For an 8-byte date payload the object spans bytes 8 to 16, the table sits at 17,
    // and the list is 50 bytes long.
    std::string bytes(kBplistMagic);
    bytes.push_back(static_cast<char>(marker));
    bytes.append(payload);
    const std::uint64_t offsetTable = bytes.size();
    bytes.push_back(static_cast<char>(kBplistMagic.size()));  // the object's offset
    bytes.append(6, '\0');                                    // unused, sort version
    bytes.push_back(1);                                       // offset size
    bytes.push_back(1);                                       // object reference size
    appendBigEndian(bytes, 1);                                // object count
    appendBigEndian(bytes, 0);                                // root object
    appendBigEndian(bytes, offsetTable);
    return fromBin(bytes);
}

// The marker byte and the first 8 payload bytes of a scalar node as libplist writes it when
// it stands alone; nullopt when it cannot be written.
std::optional<std::pair<std::uint8_t, std::uint64_t>> scalarBytes(plist_t node) {
    // The node is written as the root of its own list, so its marker is taken at offset 8, right
    // after the magic. Integers use only the marker; for a date the 8 bytes are the whole real.
    const PlistPtr alone(plist_copy(node));
    const auto bytes = toBin(alone.get());
    const std::size_t at = kBplistMagic.size();
    // Needs the marker plus 8 payload bytes; a shorter output means the node is not an 8-byte or
    // longer scalar.
    if (!bytes || bytes->size() < at + 1 + 8) return std::nullopt;
    return std::pair(static_cast<std::uint8_t>((*bytes)[at]),
                     readBigEndian(std::string_view(*bytes).substr(at + 1)));
}

constexpr double kDateOffsetMs = kAbsoluteTimeOffset * 1000.0;

PlistPtr archiveDate(double milliseconds) {
    // $date is in milliseconds and shifted by kDateOffsetMs to the property-list epoch in seconds.
    // For example, kDateOffsetMs + 1500 becomes 1.5 s.
    const double seconds = (milliseconds - kDateOffsetMs) / 1000.0;
    std::string payload;
    // The IEEE bits of the double are stored big-endian, so the value is kept exactly, sign
    // included.
    appendBigEndian(payload, std::bit_cast<std::uint64_t>(seconds));
    return scalarNode(kDateMarker, payload);
}

std::optional<nlohmann::json> unarchiveDate(plist_t node) {
    const auto written = scalarBytes(node);
    // Only a node written with the 8-byte date marker is accepted; any other width refuses the
    // archive.
    if (!written || written->first != kDateMarker) return std::nullopt;
    const double seconds = std::bit_cast<double>(written->second);
    // Whole milliseconds come back exactly; other values as near as a double allows.
    const double whole = std::round(seconds * 1000.0);
    // For 0.1 s: round(100.000…) is 100, and 100 / 1000 equals 0.1, so exactly 100 ms comes back.
    // Values that fail this test are scaled without rounding.
    const double milliseconds = whole / 1000.0 == seconds ? whole : seconds * 1000.0;
    return nlohmann::json{{"$date", milliseconds + kDateOffsetMs}};
}

PlistPtr archiveUnsigned(std::uint64_t value) {
    // Values within the signed range are left to libplist. Larger ones get a 16-byte payload of 8
    // zero high bytes and then the value; 2^63, for example, gives 00×8 followed by 80 00 00 00 00
    // 00 00 00.
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return PlistPtr(plist_new_uint(value));
    std::string payload(8, '\0');
    appendBigEndian(payload, value);
    return scalarNode(kUnsignedIntMarker, payload);
}

std::optional<nlohmann::json> unarchiveInteger(plist_t node) {
    std::uint64_t value = 0;
    // Reads the raw 64 bits. A negative integer stored through a uint node shows up here above the
    // signed maximum.
    plist_get_uint_val(node, &value);
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return nlohmann::json(value);
    // Above the signed maximum the stored marker decides. With 0x13 the bits are a signed value,
    // so 2^64−1 reads as −1; with 0x14 they are a genuine unsigned value.
    const auto written = scalarBytes(node);
    if (!written) return std::nullopt;
    if (written->first == kUnsignedIntMarker) return nlohmann::json(value);
    if (written->first == kSignedIntMarker) return nlohmann::json(static_cast<std::int64_t>(value));
    return std::nullopt;
}

// Whether a property-list string holds the text unchanged: UTF-8 without NUL.
bool plainText(const std::string& text) {
    // The length is passed explicitly, and glib then counts an embedded NUL as invalid, so "a\0b"
    // takes the tagged form.
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

PlistPtr archiveText(const std::string& text) {
    // c_str is enough here because plainText already refused any NUL that would cut the string
    // short.
    if (plainText(text)) return PlistPtr(plist_new_string(text.c_str()));
    // unarchiveTagged accepts this form only with exactly these two entries.
    PlistPtr tagged(plist_new_dict());
    plist_dict_set_item(tagged.get(), kClassKey, plist_new_uid(kTextUid));
    plist_dict_set_item(tagged.get(), "bytes", plist_new_data(text.data(), text.size()));
    return tagged;
}

bool archivable(const nlohmann::json& value) {
    // Checked over the whole graph before any node is built, so a discarded value deep inside
    // fails early with its own message.
    if (value.is_discarded()) return false;
    if (value.is_structured())
        for (const auto& element : value)
            if (!archivable(element)) return false;
    return true;
}

// Only for archivable values; nullptr when a node cannot be made.
PlistPtr archiveValue(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            // unarchiveValue turns UID 0 back into null and refuses every other bare UID.
            return PlistPtr(plist_new_uid(kNullUid));
        case nlohmann::json::value_t::boolean:
            return PlistPtr(plist_new_bool(value.get<bool>() ? 1 : 0));
        case nlohmann::json::value_t::number_integer:
            // A negative value is stored as its two's-complement bits; unarchiveInteger tells it
            // apart from a large unsigned value by the 0x13 marker it is written with.
            return PlistPtr(plist_new_uint(static_cast<std::uint64_t>(value.get<std::int64_t>())));
        case nlohmann::json::value_t::number_unsigned:
            return archiveUnsigned(value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float:
            return PlistPtr(plist_new_real(value.get<double>()));
        case nlohmann::json::value_t::string:
            return archiveText(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::binary: {
            const auto& bytes = value.get_binary();
            return PlistPtr(
                plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        case nlohmann::json::value_t::array: {
            PlistPtr list(plist_new_array());
            for (const auto& element : value) {
                PlistPtr child = archiveValue(element);
                // One failing child fails the whole value. The nodes already built are freed by
                // the PlistPtr owners, and release() hands each appended child over to its
                // container.
                if (!child) return nullptr;
                plist_array_append_item(list.get(), child.release());
            }
            return list;
        }
        case nlohmann::json::value_t::object: {
            // Objects that isNativeDate accepts become property-list dates instead of
            // dictionaries.
            if (isNativeDate(value)) return archiveDate(value.at("$date").get<double>());
            const auto items = value.items();
            // One key needing the tagged form switches the whole object to it, so the plain
            // dictionary is built only when every key passes.
            const bool plainKeys = std::all_of(
                items.begin(), items.end(), [](const auto& item) { return plainText(item.key()); });
            if (plainKeys) {
                PlistPtr dictionary(plist_new_dict());
                for (const auto& [key, element] : value.items()) {
                    PlistPtr child = archiveValue(element);
                    if (!child) return nullptr;
                    plist_dict_set_item(dictionary.get(), key.c_str(), child.release());
                }
                return dictionary;
            }
            // Two parallel arrays: the key at position i belongs to the value at position i.
            PlistPtr keys(plist_new_array());
            PlistPtr values(plist_new_array());
            for (const auto& [key, element] : value.items()) {
                PlistPtr keyNode = archiveText(key);
                PlistPtr child = archiveValue(element);
                if (!keyNode || !child) return nullptr;
                plist_array_append_item(keys.get(), keyNode.release());
                plist_array_append_item(values.get(), child.release());
            }
            PlistPtr tagged(plist_new_dict());
            plist_dict_set_item(tagged.get(), kClassKey, plist_new_uid(kDictionaryUid));
            plist_dict_set_item(tagged.get(), "keys", keys.release());
            plist_dict_set_item(tagged.get(), "values", values.release());
            return tagged;
        }
        case nlohmann::json::value_t::discarded:
            // Cannot happen, because archivable refused discarded values before archiveValue runs.
            break;
    }
    return nullptr;
}

// Declared ahead, because arrays and dictionaries recurse back into it.
std::optional<nlohmann::json> unarchiveValue(plist_t node);

std::optional<nlohmann::json> unarchiveArray(plist_t node) {
    auto list = nlohmann::json::array();
    const std::uint32_t count = plist_array_get_size(node);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto element = unarchiveValue(plist_array_get_item(node, i));
        if (!element) return std::nullopt;
        list.push_back(std::move(*element));
    }
    return list;
}

// Null-safe. It also matches only UID nodes, so a "$class" holding any other type is not taken as
// a tag.
bool hasUid(plist_t node, std::uint64_t uid) {
    return node && plist_get_node_type(node) == PLIST_UID && plist_uid_val_compare(node, uid) == 0;
}

// A dictionary tagged by its "$class" UID.
std::optional<nlohmann::json> unarchiveTagged(plist_t node, plist_t tag) {
    const std::uint32_t size = plist_dict_get_size(node);
    // A known tag with extra entries, or any other non-zero tag, falls through to nullopt and is
    // not read as a plain dictionary.
    if (hasUid(tag, kTextUid) && size == 2) {
        const plist_t bytes = plist_dict_get_item(node, "bytes");
        if (!bytes || plist_get_node_type(bytes) != PLIST_DATA) return std::nullopt;
        std::uint64_t length = 0;
        const char* data = plist_get_data_ptr(bytes, &length);
        // Empty data can yield a null pointer. The explicit length keeps embedded NUL bytes.
        return nlohmann::json(std::string(data ? data : "", data ? length : 0));
    }
    if (hasUid(tag, kDictionaryUid) && size == 3) {
        const plist_t keys = plist_dict_get_item(node, "keys");
        const plist_t values = plist_dict_get_item(node, "values");
        if (!keys || !values || plist_get_node_type(keys) != PLIST_ARRAY ||
            plist_get_node_type(values) != PLIST_ARRAY)
            return std::nullopt;
        const auto keyList = unarchiveArray(keys);
        auto valueList = unarchiveArray(values);
        // The two lists must have equal length. Each key must be a text, and a repeated key keeps
        // the last value given for it.
        if (!keyList || !valueList || keyList->size() != valueList->size()) return std::nullopt;
        auto dictionary = nlohmann::json::object();
        for (std::size_t i = 0; i < keyList->size(); ++i) {
            if (!(*keyList)[i].is_string()) return std::nullopt;
            dictionary[(*keyList)[i].get<std::string>()] = std::move((*valueList)[i]);
        }
        return dictionary;
    }
    return std::nullopt;
}

// The text of a dictionary key. libplist 2.2 hands out keys only through an assertion that
// they hold no NUL, which bytes from elsewhere may break; so the key is read as the string it
// is written as when it stands alone.
std::optional<std::string> keyText(plist_t key) {
    // libplist writes a lone key node as a string object, so the list read back must hold a
    // PLIST_STRING.
    if (!key || plist_get_node_type(key) != PLIST_KEY) return std::nullopt;
    const PlistPtr alone(plist_copy(key));
    const auto bytes = toBin(alone.get());
    if (!bytes) return std::nullopt;
    const PlistPtr text = fromBin(*bytes);
    if (!text || plist_get_node_type(text.get()) != PLIST_STRING) return std::nullopt;
    std::uint64_t length = 0;
    const char* data = plist_get_string_ptr(text.get(), &length);
    return std::string(data ? data : "", data ? length : 0);
}

std::optional<nlohmann::json> unarchiveDictionary(plist_t node) {
    // A "$class" whose value is UID 0 is an ordinary key holding null, as archiveValue writes for
    // {"$class": null}, so that dictionary is read as plain.
    if (const plist_t tag = plist_dict_get_item(node, kClassKey);
        tag && plist_get_node_type(tag) == PLIST_UID && !hasUid(tag, kNullUid))
        return unarchiveTagged(node, tag);
    auto dictionary = nlohmann::json::object();
    plist_dict_iter rawIter = nullptr;
    // The iterator is malloc'd by libplist and freed by the unique_ptr on every exit, including
    // the early returns.
    plist_dict_new_iter(node, &rawIter);
    const std::unique_ptr<void, MallocDeleter> iter(rawIter);
    if (!iter) return std::nullopt;
    for (;;) {
        plist_t child = nullptr;
        // The key output is not requested because keyText reads it from the item node. A null
        // child marks the end.
        plist_dict_next_item(node, iter.get(), nullptr, &child);
        if (!child) break;
        auto key = keyText(plist_dict_item_get_key(child));
        auto element = unarchiveValue(child);
        if (!key || !element) return std::nullopt;
        // A repeated key overwrites the earlier entry.
        dictionary[std::move(*key)] = std::move(*element);
    }
    return dictionary;
}

std::optional<nlohmann::json> unarchiveValue(plist_t node) {
    if (!node) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return nlohmann::json(value != 0);
        }
        case PLIST_UINT:
            return unarchiveInteger(node);
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return nlohmann::json(value);
        }
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            // The stored length is used, so the text is not cut at an embedded NUL.
            return nlohmann::json(std::string(text ? text : "", text ? length : 0));
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const auto* data =
                reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
            // Becomes JSON binary, which archiveValue writes back as data.
            return nlohmann::json::binary(data ? std::vector<std::uint8_t>(data, data + length)
                                               : std::vector<std::uint8_t>());
        }
        case PLIST_DATE:
            return unarchiveDate(node);
        case PLIST_UID:
            if (hasUid(node, kNullUid)) return nlohmann::json(nullptr);
            return std::nullopt;
        case PLIST_ARRAY:
            return unarchiveArray(node);
        case PLIST_DICT:
            return unarchiveDictionary(node);
        default:
            // Any node type with no JSON form refuses the whole archive.
            return std::nullopt;
    }
}

}  // namespace

std::vector<std::uint8_t> archiveList(const nlohmann::json& list) {
    try {
        // The throws below are caught at the end of the function, so callers see failure only as
        // an empty vector and a log line.
        if (!list.is_array()) throw std::invalid_argument("the value is no list");
        if (!archivable(list)) throw std::invalid_argument("the value graph holds a non-value");
        const PlistPtr root = archiveValue(list);
        if (!root) throw std::runtime_error("a value could not be made a property-list object");
        const auto bytes = toBin(root.get());
        if (!bytes) throw std::runtime_error("the property list could not be written");
        return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
    } catch (const std::exception& e) {
        log::error("NSArray2NSData error = {}", e.what());
        return {};
    }
}

std::optional<nlohmann::json> unarchiveList(const std::vector<std::uint8_t>& data) {
    try {
        const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
        // Bytes without the binary magic return nullopt without logging.
        if (!bytes.starts_with(kBplistMagic)) return std::nullopt;
        // Checked before fromBin, because libplist's reader recurses once per level and copies
        // shared containers each time they are referenced.
        if (!archiveShapeWithin(bytes, kMaxJsonNesting)) {
            log::error("NSData2NSArray error = {}",
                       "the archive is malformed, nested deeper than 512 levels or too large");
            return std::nullopt;
        }
        const PlistPtr root = fromBin(bytes);
        // Only a list at the top level is accepted; any other root gives nullopt.
        if (!root || plist_get_node_type(root.get()) != PLIST_ARRAY) return std::nullopt;
        return unarchiveArray(root.get());
    } catch (const std::exception& e) {
        log::error("NSData2NSArray error = {}", e.what());
        return std::nullopt;
    }
}

}  // namespace oriole
