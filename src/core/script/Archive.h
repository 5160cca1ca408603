// Archives of lists: a binary property list whose root is the list. Values become
// property-list objects: booleans, integers (negative ones as signed 8-byte integers,
// unsigned ones beyond the signed range as 16-byte integers), reals, strings, data, dates
// (seconds since 2001-01-01), arrays and dictionaries. Null is the UID 0. A text that a
// property-list string cannot hold (not UTF-8, or holding a NUL) is the dictionary
// {"$class": UID 1, "bytes": data}; a dictionary with such a key is {"$class": UID 2,
// "keys": [texts], "values": [values]}.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace oriole {

/// Archives a list and the value graph inside it (lists, dictionaries, texts, numbers,
/// booleans, null, dates, data); empty when the value is no list or cannot be archived
/// (logged "NSArray2NSData error = ...").
std::vector<std::uint8_t> archiveList(const nlohmann::json& list);
/// The list of an archive; nullopt for bytes that are no archive or whose top level is no
/// list. An archive nested deeper than kMaxJsonNesting or too large is refused unread.
std::optional<nlohmann::json> unarchiveList(const std::vector<std::uint8_t>& data);

}  // namespace oriole
