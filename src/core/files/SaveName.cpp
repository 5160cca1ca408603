/*
 * Collects the allowed extensions without their leading dot. The typed name comes back unchanged
 * when there is no list, the name is empty, a wildcard appears or no usable extension is left;
 * otherwise the name is kept, extended or refused.
 */
#include "core/files/SaveName.h"

#include <glib.h>

namespace oriole::files {
namespace {

bool endsWithExtension(const std::string& name, const std::string& extension) {
    // The name must be longer than the dot plus the extension, so ".png" alone does not end in
    // "png".
    if (name.size() <= extension.size() + 1) return false;
    const std::size_t dot = name.size() - extension.size() - 1;
    return name[dot] == '.' &&
           g_ascii_strncasecmp(name.c_str() + dot + 1, extension.c_str(), extension.size()) == 0;
}

std::string extensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    // Neither "a." nor ".profile" has an extension here.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

}  // namespace

SaveName saveNameFor(const std::string& typed,
                     const std::optional<std::vector<std::string>>& allowed,
                     bool otherTypesAllowed) {
    SaveName out;
    out.name = typed;
    if (!allowed || typed.empty()) return out;
    std::vector<std::string> extensions;
    for (const auto& type : *allowed) {
        // A wildcard anywhere in the list allows any name, even after real extensions.
        if (type == "*" || type == ".*" || type == "*.*") return out;
        // A type written with its dot counts as the extension after it.
        std::string extension = type.size() > 1 && type[0] == '.' ? type.substr(1) : type;
        if (!extension.empty()) extensions.push_back(std::move(extension));
    }
    if (extensions.empty()) return out;
    for (const auto& extension : extensions)
        if (endsWithExtension(typed, extension)) return out;
    const std::string current = extensionOf(typed);
    if (current.empty()) {
        out.name = typed + (typed.back() == '.' ? "" : ".") + extensions.front();
        return out;
    }
    if (otherTypesAllowed) return out;
    // Refusal is signalled by the empty name that refused() tests.
    out.name.clear();
    out.refusedExtension = current;
    out.requiredExtension = extensions.front();
    return out;
}

}  // namespace oriole::files
