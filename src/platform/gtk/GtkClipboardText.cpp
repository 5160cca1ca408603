#include "platform/gtk/GtkClipboardText.h"

#include "core/runtime/GlibPtr.h"

#include <gtk/gtk.h>

#include <memory>

namespace oriole::gtk {
namespace {

GtkClipboard* clipboard() {
    return gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
}

// The answer to one paste, shared with GTK's callback, which may come after the wait ended.
struct PasteRequest {
    bool answered = false;
    std::optional<std::string> text;
};

}  // namespace

void GtkClipboardText::setText(const std::optional<std::string>& text) {
    if (text) {
        const std::string valid =
            takeString(g_utf8_make_valid(text->data(), static_cast<gssize>(text->size())));
        // Clipboard text is a C string: it ends at the first NUL.
        gtk_clipboard_set_text(clipboard(), valid.c_str(), -1);
        return;
    }
    // Owning the selection with no targets takes away what another program put there.
    static const GtkTargetEntry noTargets[1] = {{const_cast<gchar*>("TEXT"), 0, 0}};
    gtk_clipboard_set_with_data(
        clipboard(), noTargets, 0, [](GtkClipboard*, GtkSelectionData*, guint, gpointer) {},
        [](GtkClipboard*, gpointer) {}, nullptr);
}

std::optional<std::string> GtkClipboardText::text() {
    auto request = std::make_shared<PasteRequest>();
    gtk_clipboard_request_text(
        clipboard(),
        [](GtkClipboard*, const gchar* text, gpointer data) {
            std::unique_ptr<std::shared_ptr<PasteRequest>> kept(
                static_cast<std::shared_ptr<PasteRequest>*>(data));
            (*kept)->answered = true;
            if (text) (*kept)->text = text;
        },
        new std::shared_ptr<PasteRequest>(request));
    const gint64 deadline = g_get_monotonic_time() + gint64{kPasteTimeoutMs} * 1000;
    // Wakes the loop at the deadline even when nothing else happens.
    GSourcePtr timer(g_timeout_source_new(kPasteTimeoutMs));
    g_source_set_callback(
        timer.get(), [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer.get(), nullptr);
    while (!request->answered && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(timer.get());
    return request->text;
}

}  // namespace oriole::gtk
