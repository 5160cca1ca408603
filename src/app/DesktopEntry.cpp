#include "app/DesktopEntry.h"

#include "core/Utils.h"
#include "core/config/Bundle.h"
#include "core/identity/ApplicationId.h"
#include "core/runtime/GlibPtr.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <filesystem>
#include <vector>

namespace oriole {
namespace {

// One argument of an Exec line: quoted, with the characters the format reserves escaped, and
// "%" doubled so that it is not taken for a field code.
std::string execArgument(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    return quoted + "\"";
}

// The MIME types the bundle says it opens (CFBundleDocumentTypes[].CFBundleTypeMIMETypes).
std::vector<std::string> documentMimeTypes(const Bundle& bundle) {
    std::vector<std::string> types;
    const auto* documents = bundle.infoValue("CFBundleDocumentTypes");
    if (!documents || !documents->is_array()) return types;
    for (const auto& document : *documents) {
        if (!document.is_object() || !document.contains("CFBundleTypeMIMETypes")) continue;
        const auto& list = document["CFBundleTypeMIMETypes"];
        if (!list.is_array()) continue;
        for (const auto& type : list)
            if (type.is_string() && !type.get<std::string>().empty() &&
                type.get<std::string>().find(';') == std::string::npos)
                types.push_back(type.get<std::string>());
    }
    return types;
}

// The name the desktop shows: the application's name, else (an information dictionary without
// one reads "(null)") the bundle folder's name without its extension.
std::string entryName(const Bundle& bundle, Utils& utils) {
    const std::string name = utils.getAppName();
    if (!name.empty() && name != "(null)") return name;
    const std::string folder = bundle.path().lexically_normal().filename().empty()
                                   ? bundle.path().lexically_normal().parent_path().stem()
                                   : bundle.path().lexically_normal().stem();
    return folder.empty() ? "Application" : folder;
}

// The icon file the bundle names (CFBundleIconFile in Contents/Resources, as given or with
// ".png" or ".svg" added), as an absolute path; "" when it names none the desktop can show.
std::string iconPath(const Bundle& bundle) {
    const auto* value = bundle.infoValue("CFBundleIconFile");
    if (!value || !value->is_string()) return "";
    const std::string name = value->get<std::string>();
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return "";
    for (const std::string& candidate : {name, name + ".png", name + ".svg"}) {
        const auto path = std::filesystem::absolute(bundle.resourcesDir() / candidate);
        if (!path.string().ends_with(".icns") && g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR))
            return path.lexically_normal().string();
    }
    return "";
}

}  // namespace

std::string desktopEntryText(const Bundle& bundle, Utils& utils, const std::string& executable) {
    const std::string bundlePath = std::filesystem::absolute(bundle.path()).string();
    GKeyFilePtr entry(g_key_file_new());
    const char* group = G_KEY_FILE_DESKTOP_GROUP;
    g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_TYPE, "Application");
    g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_NAME,
                          entryName(bundle, utils).c_str());
    const std::string exec =
        execArgument(executable) + " --bundle " + execArgument(bundlePath) + " %F";
    g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
    g_key_file_set_boolean(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
    g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_STARTUP_WM_CLASS,
                          applicationWindowClass(utils.getAppIdentifier()).c_str());
    if (const std::string icon = iconPath(bundle); !icon.empty())
        g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_ICON, icon.c_str());
    const auto types = documentMimeTypes(bundle);
    if (!types.empty()) {
        std::vector<const char*> list;
        for (const auto& type : types) list.push_back(type.c_str());
        g_key_file_set_string_list(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE,
                                   list.data(), list.size());
    }
    GCharPtr text(g_key_file_to_data(entry.get(), nullptr, nullptr));
    return text ? text.get() : "";
}

std::string installDesktopEntry(const Bundle& bundle, Utils& utils, const std::string& executable,
                                std::string& error) {
    // The entry's id is the application's id on the session bus, so the desktop ties the
    // entry to the running instance; it is always one safe file name.
    const std::string id = busApplicationId(utils.getAppIdentifier());
    const std::string dir = std::string(g_get_user_data_dir()) + "/applications";
    const std::string path = dir + "/" + id + ".desktop";
    const std::string text = desktopEntryText(bundle, utils, executable);
    GErrorPtr failure;
    if (g_mkdir_with_parents(dir.c_str(), 0755) != 0 ||
        !g_file_set_contents(path.c_str(), text.c_str(), -1, GErrorOut(failure))) {
        error = failure ? failure->message : "cannot make " + dir;
        return "";
    }
    return path;
}

}  // namespace oriole
