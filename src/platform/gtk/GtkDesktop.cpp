/*
 * Implements the GTK desktop: the constructor builds the application services, launcher badge,
 * notifications and sounds from the application's name and bus identifier, while the screen, icon,
 * image and font queries hand off to file-local helpers, WindowController or the PangoFonts
 * functions. Font records come from Pango's default cairo font map, with families sorted by name
 * and one record per face, and fontNames reads the same records back. Icons and images are loaded
 * as a GdkPixbuf and written out as PNG. The title bar height is measured on throwaway widgets, so
 * GTK must be initialised before any of these calls.
 */
#include "platform/gtk/GtkDesktop.h"

#include "platform/gtk/PangoFonts.h"
#include "platform/gtk/WindowController.h"

#include "core/AppContext.h"
#include "core/Utils.h"
#include "core/config/Bundle.h"
#include "core/identity/ApplicationId.h"
#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "platform/Window.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <string>

namespace oriole::gtk {
namespace {

// One record per face, families in name order: family, face and a PostScript-style name.
nlohmann::json faceRecords() {
    // Starting from an explicit array means a font map with no families yields [] rather than
    // null.
    nlohmann::json records = nlohmann::json::array();
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontFamily** families = nullptr;
    int familyCount = 0;
    pango_font_map_list_families(map, &families, &familyCount);
    // Only the array Pango allocated goes to GFreeDeleter; the family objects in it stay owned by
    // the font map.
    std::unique_ptr<PangoFontFamily*, GFreeDeleter> familiesOwner(families);
    std::vector<PangoFontFamily*> sorted;
    // A null array or a zero count leaves sorted empty, so the loop adds nothing.
    if (families && familyCount > 0) sorted.assign(families, families + familyCount);
    // g_strcmp0 tolerates null names. For example, Serif, Monospace and Sans come out as
    // Monospace, Sans, Serif; faces within a family keep Pango's order.
    std::sort(sorted.begin(), sorted.end(), [](PangoFontFamily* a, PangoFontFamily* b) {
        return g_strcmp0(pango_font_family_get_name(a), pango_font_family_get_name(b)) < 0;
    });
    for (PangoFontFamily* family : sorted) {
        const std::string familyName = pango_font_family_get_name(family);
        PangoFontFace** faces = nullptr;
        int faceCount = 0;
        pango_font_family_list_faces(family, &faces, &faceCount);
        std::unique_ptr<PangoFontFace*, GFreeDeleter> facesOwner(faces);
        for (int i = 0; i < faceCount; ++i) {
            const std::string face = pango_font_face_get_face_name(faces[i]);
            const std::string postscript = faceFontName(familyName, face);
            // displayName joins family and face with one space, so "DejaVu Sans" and "Bold" give
            // "DejaVu Sans Bold".
            records.push_back({{"familyName", familyName},
                               {"displayName", familyName + " " + face},
                               {"fontName", postscript}});
        }
    }
    return records;
}

// The height above the page of a titled window with a menu bar, measured on fresh widgets.
double titledWindowBarsHeight() {
    // Sinking the floating reference makes the unparented widget owned here, so it survives until
    // headerRef drops it.
    GtkWidget* header = g_object_ref_sink(gtk_header_bar_new());
    gtk_header_bar_set_title(GTK_HEADER_BAR(header), "Title");
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
    // A container skips hidden children when it measures itself, so the title and close button
    // must be shown to count.
    gtk_widget_show_all(header);
    GtkWidget* bar = g_object_ref_sink(gtk_menu_bar_new());
    // The menu shell takes the floating item, and the item goes with the bar.
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), gtk_menu_item_new_with_label("File"));
    gtk_widget_show_all(bar);
    int unused = 0, headerHeight = 0, barHeight = 0;
    // The second out-parameter is the natural height; the minimum is discarded. If the header
    // wants 46 and the bar 24, the result is 70.
    gtk_widget_get_preferred_height(header, &unused, &headerHeight);
    gtk_widget_get_preferred_height(bar, &unused, &barHeight);
    // The wrappers release the sunk references when the function returns, after gtk_widget_destroy
    // has run.
    GObjectPtr<GtkWidget> headerRef(header), barRef(bar);
    gtk_widget_destroy(header);
    gtk_widget_destroy(bar);
    return headerHeight + barHeight;
}

bool savePng(GdkPixbuf* pixbuf, const std::string& out) {
    GErrorPtr error;
    // The log falls back to "unknown error" because the GError may be unset.
    if (gdk_pixbuf_save(pixbuf, out.c_str(), "png", GErrorOut(error), nullptr)) return true;
    log::error("cannot write {}: {}", out, error ? error->message : "unknown error");
    return false;
}

// Returns false without logging when the file, its GIO icon, the themed lookup or the load fails;
// only a failed PNG write is logged.
bool renderFileIcon(const std::string& path, const std::string& out, int size) {
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GObjectPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_ICON,
                                                 G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (!info) return false;
    GIcon* icon = g_file_info_get_icon(info.get());
    if (!icon) return false;
    // GTK_ICON_LOOKUP_FORCE_SIZE scales the result to size even when the theme holds only other
    // sizes.
    GObjectPtr<GtkIconInfo> iconInfo(gtk_icon_theme_lookup_by_gicon(
        gtk_icon_theme_get_default(), icon, size, GTK_ICON_LOOKUP_FORCE_SIZE));
    if (!iconInfo) return false;
    GObjectPtr<GdkPixbuf> pixbuf(gtk_icon_info_load_icon(iconInfo.get(), nullptr));
    return pixbuf && savePng(pixbuf.get(), out);
}

bool imageFileToPng(const std::string& image, const std::string& out) {
    // The load error is discarded, so an unreadable or unknown image format simply returns false.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file(image.c_str(), nullptr));
    return pixbuf && savePng(pixbuf.get(), out);
}

}  // namespace

// Members are built in their declaration order in the header, not in the order listed here; the
// badge and notifications share one bus identifier derived from the app identifier.
GtkDesktop::GtkDesktop(const Bundle& bundle, Utils& utils, NotificationCenter& notifications)
    : appServices_(bundle, utils, notifications),
      badge_(busApplicationId(utils.getAppIdentifier())),
      notifications_(utils.getAppName(), busApplicationId(utils.getAppIdentifier())),
      sounds_(utils.getAppName()) {}

std::optional<platform::Rect> GtkDesktop::visibleFrame() {
    return WindowController::screenVisibleFrame();
}

double GtkDesktop::standardTitleBarHeight() {
    return titledWindowBarsHeight();
}

bool GtkDesktop::renderIcon(const std::string& path, const std::string& pngOut, int size) {
    return renderFileIcon(path, pngOut, size);
}

bool GtkDesktop::convertToPng(const std::string& image, const std::string& pngOut) {
    return imageFileToPng(image, pngOut);
}

nlohmann::json GtkDesktop::fontRecords() {
    return faceRecords();
}

std::vector<std::string> GtkDesktop::fontNames() {
    std::vector<std::string> names;
    // Each call queries Pango again; the names come in the same order as the fontRecords entries.
    for (const auto& record : faceRecords()) names.push_back(record.at("fontName"));
    return names;
}

std::vector<std::string> GtkDesktop::familyNames() {
    return fontFamilyNames();
}

std::optional<nlohmann::json> GtkDesktop::familyMembers(const std::string& family) {
    return fontFamilyMembers(family);
}

std::optional<double> GtkDesktop::defaultLineHeight(const std::string& fontName, double points) {
    return fontLineHeight(fontName, points);
}

}  // namespace oriole::gtk
