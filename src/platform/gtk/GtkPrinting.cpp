/*
 * Prints a web view's page with WebKit's print operation, either through the print dialog or
 * straight into a PDF file whose print settings come from pdfFileSettings. Each request queues its
 * work onto the main thread with runOnMain, holding its own reference to the view until that work
 * runs. A heap PrintJob pairs the operation with its completion callback: the operation's "failed"
 * signal stores the error text, and "finished" deletes the job and reports the outcome. Both
 * methods share the printing_ flag, which lets one operation run at a time, and every completion
 * path clears it before reporting.
 */
#include "platform/gtk/GtkPrinting.h"

#include "core/runtime/GlibPtr.h"
#include "core/runtime/Log.h"
#include "core/runtime/MainQueue.h"
#include "platform/gtk/ContentView.h"
#include "platform/gtk/Dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/stat.h>

#include <memory>
#include <utility>

namespace oriole::gtk {
namespace {

using Done = std::function<void(bool, const std::string&)>;

// One print operation under way; it lives until the operation has finished.
struct PrintJob {
    // Owned reference to the operation; it is dropped when the "finished" handler deletes the job,
    // or when printPage deletes a cancelled job.
    GObjectPtr<WebKitPrintOperation> operation;
    Done done;
    // Stays empty unless "failed" fired, so an empty error at "finished" reads as success.
    std::string error;
};

// The host's web view, kept alive until the queued print work has run.
std::shared_ptr<GObjectPtr<WebKitWebView>> viewOf(platform::WebViewHost* host) {
    // A host that is not a ContentView, or one without a view, gives a shared pointer holding
    // null, which both callers check before printing.
    auto* content = dynamic_cast<ContentView*>(host);
    WebKitWebView* view = content ? content->webView().view() : nullptr;
    // The extra reference keeps the view alive while the queued lambda holds this shared pointer;
    // GObjectPtr drops it when the last copy goes.
    return std::make_shared<GObjectPtr<WebKitWebView>>(view ? WEBKIT_WEB_VIEW(g_object_ref(view))
                                                            : nullptr);
}

// Parent for the print dialog: the view's toplevel when it is a window, else null, so the dialog
// gets no parent.
GtkWindow* windowOf(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// A new operation whose end reaches `done`; it is released when it has finished.
PrintJob* watchedOperation(WebKitWebView* view, Done done) {
    // The raw job belongs to the signal handlers from here on. It is freed in the "finished"
    // handler, or by printPage when the dialog is cancelled and the operation never starts.
    auto* job = new PrintJob{
        GObjectPtr<WebKitPrintOperation>(webkit_print_operation_new(view)), std::move(done), {}};
    // Only records the message. Reporting waits for "finished", which reads it. A GError without a
    // message text falls back to "printing failed".
    g_signal_connect(job->operation.get(), "failed",
                     G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                         static_cast<PrintJob*>(data)->error =
                             error ? error->message : "printing failed";
                     }),
                     job);
    g_signal_connect(job->operation.get(), "finished",
                     G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
                         // The operation is still referenced by the signal's emission.
                         std::unique_ptr<PrintJob> finished(static_cast<PrintJob*>(data));
                         // The callback runs inside a GLib signal emission, and a C++ exception
                         // must not unwind through GLib's C frames, so it is logged here instead.
                         try {
                             finished->done(finished->error.empty(), finished->error);
                         } catch (const std::exception& e) {
                             log::error("printing: {}", e.what());
                         }
                     }),
                     job);
    return job;
}

// Counts as written only a regular file of at least one byte. A missing path, an empty file or a
// directory all give false.
bool holdsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

}  // namespace

// Either starts the print dialog or reports false at once when the view is gone or another print
// is running. The lambda holds `this`, so the GtkPrinting must outlive both the queued work and
// the operation.
void GtkPrinting::printPage(platform::WebViewHost* host, std::function<void(bool)> done) {
    runOnMain([this, kept = viewOf(host), done = std::move(done)] {
        WebKitWebView* view = kept->get();
        if (!view || printing_) return done(false);
        printing_ = true;
        // printing_ is cleared before `done` runs, so the callback may start another print.
        PrintJob* job = watchedOperation(view, [this, done](bool printed, const std::string&) {
            printing_ = false;
            done(printed);
        });
        if (!runPrintDialog(windowOf(view), job->operation.get())) {
            // Cancelled: the operation never starts, so it never finishes.
            std::unique_ptr<PrintJob> cancelled(job);
            printing_ = false;
            done(false);
        }
    });
}

// Prints without a dialog into `path` and reports a reason text on every failure. Example: the
// operation finishes without "failed" but leaves an empty file, which gives (false, "no PDF was
// written to " + path).
void GtkPrinting::printPageToPdf(platform::WebViewHost* host, const std::string& path,
                                 std::function<void(bool, const std::string&)> done) {
    runOnMain([this, kept = viewOf(host), path, done = std::move(done)] {
        WebKitWebView* view = kept->get();
        if (!view) return done(false, "the page is gone");
        // A second request while one runs is refused rather than queued.
        if (printing_) return done(false, "the page is being printed already");
        printing_ = true;
        PrintJob* job =
            watchedOperation(view, [this, path, done](bool printed, const std::string& error) {
                printing_ = false;
                // The file printer reports success also when it could not write the file.
                if (printed && holdsFile(path)) return done(true, "");
                done(false, error.empty() ? "no PDF was written to " + path : error);
            });
        // pdfFileSettings supplies the file-printer settings for `path`.
        // webkit_print_operation_print then starts the operation with those settings and shows no
        // dialog.
        GObjectPtr<GtkPrintSettings> settings(pdfFileSettings(path));
        webkit_print_operation_set_print_settings(job->operation.get(), settings.get());
        webkit_print_operation_print(job->operation.get());
    });
}

}  // namespace oriole::gtk
