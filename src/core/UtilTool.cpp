#include "core/UtilTool.h"

#include "core/config/ConfigFile.h"
#include "core/runtime/Log.h"
#include "core/runtime/MainQueue.h"
#include "core/script/JsonText.h"
#include "core/script/ValueConv.h"

#include <glib.h>
#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <future>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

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

// Archives: a binary property list whose root is the list. Values become property-list
// objects: booleans, integers (negative ones as signed 8-byte integers, unsigned ones beyond
// the signed range as 16-byte integers), reals, strings, data, dates (seconds since
// 2001-01-01), arrays and dictionaries. Null is the UID 0. A text that a property-list string
// cannot hold (not UTF-8, or holding a NUL) is the dictionary {"$class": UID 1, "bytes": data};
// a dictionary with such a key is {"$class": UID 2, "keys": [texts], "values": [values]}.
//
// libplist 2.2 makes no 16-byte integers and reads dates only as whole seconds and
// microseconds (losing the sign between -1 and 0 s), so those two kinds are built from, and
// read back through, a binary property list holding the one object.

struct PlistDeleter {
    void operator()(void* node) const {
        if (node) plist_free(node);
    }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct PlistBinDeleter {
    void operator()(char* bytes) const {
        if (bytes) plist_to_bin_free(bytes);
    }
};

// Dictionary iterators, which libplist allocates with malloc.
struct MallocDeleter {
    void operator()(void* p) const { std::free(p); }
};

constexpr std::string_view kBplistMagic = "bplist00";
constexpr std::uint8_t kSignedIntMarker = 0x13;    // 8-byte integer
constexpr std::uint8_t kUnsignedIntMarker = 0x14;  // 16-byte integer
constexpr std::uint8_t kDateMarker = 0x33;         // 8-byte real
constexpr std::uint64_t kNullUid = 0;
constexpr std::uint64_t kTextUid = 1;
constexpr std::uint64_t kDictionaryUid = 2;
constexpr const char* kClassKey = "$class";

PlistPtr fromBin(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    plist_t root = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    return PlistPtr(root);
}

// What the object table of a binary property list says about its containers: how deep they
// nest and how many nodes libplist makes of them (it reads every reference anew, so shared
// containers multiply). libplist recurses once per level, so a deeper list would overflow the
// stack, and a few hundred bytes of shared references would fill the memory: both are refused
// before it reads anything. The walk keeps its own stack and measures each object once.
// Malformed tables and cycles are refused too; libplist would not read them either.
constexpr std::uint64_t kMaxArchiveNodes = std::uint64_t{1} << 21;

bool archiveShapeWithin(std::string_view bytes, int maxNesting) {
    constexpr std::size_t kTrailerSize = 32;
    if (bytes.size() < kBplistMagic.size() + kTrailerSize) return false;
    const auto byteAt = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
    const auto readUnsigned = [&](std::uint64_t at, unsigned size, std::uint64_t& out) {
        if (at > bytes.size() || size > bytes.size() - at) return false;
        out = 0;
        for (unsigned i = 0; i < size; ++i) out = (out << 8) | byteAt(at + i);
        return true;
    };
    const std::size_t trailer = bytes.size() - kTrailerSize;
    const unsigned offsetSize = byteAt(trailer + 6);
    const unsigned refSize = byteAt(trailer + 7);
    std::uint64_t count = 0, top = 0, table = 0;
    readUnsigned(trailer + 8, 8, count);
    readUnsigned(trailer + 16, 8, top);
    readUnsigned(trailer + 24, 8, table);
    if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8) return false;
    if (table >= trailer || count == 0 || count > (trailer - table) / offsetSize || top >= count)
        return false;

    // A container's references: where they start and how many there are (0 for a scalar).
    enum class Kind { Scalar, Container, Malformed };
    const auto kindOf = [&](std::uint64_t object, std::uint64_t& refsAt, std::uint64_t& refs) {
        std::uint64_t offset = 0;
        if (!readUnsigned(table + object * offsetSize, offsetSize, offset) || offset >= trailer)
            return Kind::Malformed;
        const std::uint8_t marker = byteAt(offset);
        const unsigned type = marker >> 4;
        // Arrays, ordered sets, sets and dictionaries hold references.
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD) return Kind::Scalar;
        std::uint64_t at = offset + 1, n = marker & 0x0F;
        if (n == 0x0F) {  // the count follows as an integer object
            if (at >= trailer || byteAt(at) >> 4 != 0x1) return Kind::Malformed;
            const unsigned size = 1u << (byteAt(at) & 0x0F);
            if (size > 8 || !readUnsigned(at + 1, size, n)) return Kind::Malformed;
            at += 1 + size;
        }
        if (type == 0xD) {  // keys, then values
            if (n > std::numeric_limits<std::uint64_t>::max() / 2) return Kind::Malformed;
            n *= 2;
        }
        if (at > trailer || n > (trailer - at) / refSize) return Kind::Malformed;
        refsAt = at;
        refs = n;
        return Kind::Container;
    };

    enum : std::uint8_t { kUnseen, kOnPath, kDone };
    std::vector<std::uint8_t> state(count, kUnseen);
    std::vector<std::uint32_t> height(count, 0);
    std::vector<std::uint64_t> nodes(count, 0);
    struct Frame {
        std::uint64_t object, refsAt, refs, next = 0;
        std::uint32_t height = 0;
        std::uint64_t nodes = 1;
    };
    std::vector<Frame> path;
    // Adds a measured object to the container being walked.
    const auto addToParent = [&](std::uint64_t object) {
        if (path.empty()) return true;
        Frame& parent = path.back();
        parent.height = std::max(parent.height, height[object]);
        parent.nodes = std::min(kMaxArchiveNodes + 1, parent.nodes + nodes[object]);
        return parent.nodes <= kMaxArchiveNodes;
    };
    const auto enter = [&](std::uint64_t object) {
        if (state[object] == kOnPath) return false;  // a cycle
        if (state[object] == kDone) return addToParent(object);
        Frame frame{object, 0, 0};
        switch (kindOf(object, frame.refsAt, frame.refs)) {
            case Kind::Malformed:
                return false;
            case Kind::Scalar:
                state[object] = kDone;
                nodes[object] = 1;
                return addToParent(object);
            case Kind::Container:
                break;
        }
        if (path.size() >= static_cast<std::size_t>(maxNesting)) return false;
        state[object] = kOnPath;
        path.push_back(frame);
        return true;
    };
    if (!enter(top)) return false;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == frame.refs) {
            const std::uint64_t object = frame.object;
            height[object] = frame.height + 1;
            nodes[object] = frame.nodes;
            state[object] = kDone;
            path.pop_back();
            if (!addToParent(object)) return false;
            continue;
        }
        std::uint64_t child = 0;
        if (!readUnsigned(frame.refsAt + frame.next * refSize, refSize, child) || child >= count)
            return false;
        ++frame.next;
        if (!enter(child)) return false;
    }
    return height[top] <= static_cast<std::uint32_t>(maxNesting);
}

std::optional<std::string> toBin(plist_t root) {
    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &raw, &length);
    const std::unique_ptr<char, PlistBinDeleter> bytes(raw);
    if (!bytes) return std::nullopt;
    return std::string(bytes.get(), length);
}

void appendBigEndian(std::string& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::uint64_t readBigEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
    return value;
}

// The node of one scalar object given as its marker byte and payload.
PlistPtr scalarNode(std::uint8_t marker, std::string_view payload) {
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
    const PlistPtr alone(plist_copy(node));
    const auto bytes = toBin(alone.get());
    const std::size_t at = kBplistMagic.size();
    if (!bytes || bytes->size() < at + 1 + 8) return std::nullopt;
    return std::pair(static_cast<std::uint8_t>((*bytes)[at]),
                     readBigEndian(std::string_view(*bytes).substr(at + 1)));
}

constexpr double kDateOffsetMs = kAbsoluteTimeOffset * 1000.0;

PlistPtr archiveDate(double milliseconds) {
    const double seconds = (milliseconds - kDateOffsetMs) / 1000.0;
    std::string payload;
    appendBigEndian(payload, std::bit_cast<std::uint64_t>(seconds));
    return scalarNode(kDateMarker, payload);
}

std::optional<nlohmann::json> unarchiveDate(plist_t node) {
    const auto written = scalarBytes(node);
    if (!written || written->first != kDateMarker) return std::nullopt;
    const double seconds = std::bit_cast<double>(written->second);
    // Whole milliseconds come back exactly; other values as near as a double allows.
    const double whole = std::round(seconds * 1000.0);
    const double milliseconds = whole / 1000.0 == seconds ? whole : seconds * 1000.0;
    return nlohmann::json{{"$date", milliseconds + kDateOffsetMs}};
}

PlistPtr archiveUnsigned(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return PlistPtr(plist_new_uint(value));
    std::string payload(8, '\0');
    appendBigEndian(payload, value);
    return scalarNode(kUnsignedIntMarker, payload);
}

std::optional<nlohmann::json> unarchiveInteger(plist_t node) {
    std::uint64_t value = 0;
    plist_get_uint_val(node, &value);
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return nlohmann::json(value);
    const auto written = scalarBytes(node);
    if (!written) return std::nullopt;
    if (written->first == kUnsignedIntMarker) return nlohmann::json(value);
    if (written->first == kSignedIntMarker) return nlohmann::json(static_cast<std::int64_t>(value));
    return std::nullopt;
}

// Whether a property-list string holds the text unchanged: UTF-8 without NUL.
bool plainText(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

PlistPtr archiveText(const std::string& text) {
    if (plainText(text)) return PlistPtr(plist_new_string(text.c_str()));
    PlistPtr tagged(plist_new_dict());
    plist_dict_set_item(tagged.get(), kClassKey, plist_new_uid(kTextUid));
    plist_dict_set_item(tagged.get(), "bytes", plist_new_data(text.data(), text.size()));
    return tagged;
}

bool archivable(const nlohmann::json& value) {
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
            return PlistPtr(plist_new_uid(kNullUid));
        case nlohmann::json::value_t::boolean:
            return PlistPtr(plist_new_bool(value.get<bool>() ? 1 : 0));
        case nlohmann::json::value_t::number_integer:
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
                if (!child) return nullptr;
                plist_array_append_item(list.get(), child.release());
            }
            return list;
        }
        case nlohmann::json::value_t::object: {
            if (isNativeDate(value)) return archiveDate(value.at("$date").get<double>());
            const auto items = value.items();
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
            break;
    }
    return nullptr;
}

std::optional<nlohmann::json> unarchiveValue(plist_t node);

std::optional<nlohmann::json> unarchiveList(plist_t node) {
    auto list = nlohmann::json::array();
    const std::uint32_t count = plist_array_get_size(node);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto element = unarchiveValue(plist_array_get_item(node, i));
        if (!element) return std::nullopt;
        list.push_back(std::move(*element));
    }
    return list;
}

bool hasUid(plist_t node, std::uint64_t uid) {
    return node && plist_get_node_type(node) == PLIST_UID && plist_uid_val_compare(node, uid) == 0;
}

// A dictionary tagged by its "$class" UID.
std::optional<nlohmann::json> unarchiveTagged(plist_t node, plist_t tag) {
    const std::uint32_t size = plist_dict_get_size(node);
    if (hasUid(tag, kTextUid) && size == 2) {
        const plist_t bytes = plist_dict_get_item(node, "bytes");
        if (!bytes || plist_get_node_type(bytes) != PLIST_DATA) return std::nullopt;
        std::uint64_t length = 0;
        const char* data = plist_get_data_ptr(bytes, &length);
        return nlohmann::json(std::string(data ? data : "", data ? length : 0));
    }
    if (hasUid(tag, kDictionaryUid) && size == 3) {
        const plist_t keys = plist_dict_get_item(node, "keys");
        const plist_t values = plist_dict_get_item(node, "values");
        if (!keys || !values || plist_get_node_type(keys) != PLIST_ARRAY ||
            plist_get_node_type(values) != PLIST_ARRAY)
            return std::nullopt;
        const auto keyList = unarchiveList(keys);
        auto valueList = unarchiveList(values);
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
    if (const plist_t tag = plist_dict_get_item(node, kClassKey);
        tag && plist_get_node_type(tag) == PLIST_UID && !hasUid(tag, kNullUid))
        return unarchiveTagged(node, tag);
    auto dictionary = nlohmann::json::object();
    plist_dict_iter rawIter = nullptr;
    plist_dict_new_iter(node, &rawIter);
    const std::unique_ptr<void, MallocDeleter> iter(rawIter);
    if (!iter) return std::nullopt;
    for (;;) {
        plist_t child = nullptr;
        plist_dict_next_item(node, iter.get(), nullptr, &child);
        if (!child) break;
        auto key = keyText(plist_dict_item_get_key(child));
        auto element = unarchiveValue(child);
        if (!key || !element) return std::nullopt;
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
            return nlohmann::json(std::string(text ? text : "", text ? length : 0));
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const auto* data =
                reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
            return nlohmann::json::binary(data ? std::vector<std::uint8_t>(data, data + length)
                                               : std::vector<std::uint8_t>());
        }
        case PLIST_DATE:
            return unarchiveDate(node);
        case PLIST_UID:
            if (hasUid(node, kNullUid)) return nlohmann::json(nullptr);
            return std::nullopt;
        case PLIST_ARRAY:
            return unarchiveList(node);
        case PLIST_DICT:
            return unarchiveDictionary(node);
        default:
            return std::nullopt;
    }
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
        // The shared refWebView is only a record: another call may replace it before the main
        // thread runs this one, so each evaluation goes to the web view it was made for.
        runOnMain([webView, text, done] {
            evaluateIn(webView, text);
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

namespace {

// The configuration is read again at every query, so one broken file would be reported at
// each: it is reported once for each content it has had.
bool firstReport(const std::string& path, std::size_t textHash) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::size_t>> reported;
    const std::lock_guard lock(mutex);
    // Bounded: a long run over many broken texts may report one again, never grow without end.
    if (reported.size() >= 4096) reported.clear();
    return reported.emplace(path, textHash).second;
}

// The parser's message without its exception id: "parse error at line 1, column 35: ...".
std::string parserMessage(const std::string& error) {
    if (error.rfind("[json.exception.", 0) == 0) {
        const auto end = error.find("] ");
        if (end != std::string::npos) return error.substr(end + 2);
    }
    return error;
}

}  // namespace

std::optional<nlohmann::json> UtilTool::getDicFromJsonFile(const std::string& path) {
    try {
        JsonFileRead file = readJsonFile(path);
        if (!file.value) {
            // Files no configuration can be are named in the log; a missing, unreadable or
            // malformed one only answers none.
            if (file.problem == FileProblem::NotRegular || file.problem == FileProblem::TooLarge ||
                file.problem == FileProblem::TooDeep)
                log::error("Configuration file {} {}; it is not read", path, file.error);
            // Text that was read but is no JSON is what the JSON text parser refuses; the
            // line names the file ("<path>: parse error at line 1, column 35: ...").
            if (file.problem == FileProblem::NotJson && firstReport(path, file.textHash))
                logJSONObjectResult(nullptr, path + ": " + parserMessage(file.parseError));
            return std::nullopt;
        }
        const bool arrayOrObject = file.value->is_array() || file.value->is_object();
        if (arrayOrObject)
            logJSONObjectResult(&*file.value, "");
        else if (firstReport(path, file.textHash))
            logJSONObjectResult(nullptr, path + ": " + kNotArrayOrObject);
        if (!file.value->is_object()) return std::nullopt;
        auto dictionary = nlohmann::json::object();
        for (auto& [key, value] : file.value->items())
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

std::optional<nlohmann::json> UtilTool::NSData2NSArray(const std::vector<std::uint8_t>& data) {
    try {
        const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
        if (!bytes.starts_with(kBplistMagic)) return std::nullopt;
        if (!archiveShapeWithin(bytes, kMaxJsonNesting)) {
            log::error("NSData2NSArray error = {}",
                       "the archive is malformed, nested deeper than 512 levels or too large");
            return std::nullopt;
        }
        const PlistPtr root = fromBin(bytes);
        if (!root || plist_get_node_type(root.get()) != PLIST_ARRAY) return std::nullopt;
        return unarchiveList(root.get());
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
