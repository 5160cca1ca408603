// A drag source for end-to-end tests: shows a small window that offers the given items, then
// drags them with synthesised pointer events (XTest) onto a point of the screen and releases,
// so the target sees a real XDND drag. Exits 0 when the drop was accepted, 1 when it was
// refused, 2 on bad usage, 3 when the drag did not end in time.
//
//   oriole-drag-source X Y uris ITEM...   offers text/uri-list (file:// or other URIs)
//   oriole-drag-source X Y text TEXT      offers plain text only
//   oriole-drag-source X Y from FX FY     no items of its own: drags whatever is at FX,FY
//                                         (exits 0 once the button is released)
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Drag {
    int targetX = 0, targetY = 0;
    bool uris = true;
    std::vector<std::string> items;
    GtkWidget* window = nullptr;
    int sourceX = 0, sourceY = 0;
    int step = 0;
    bool failed = false;
    int exitCode = 3;
};

constexpr int kMoveSteps = 20;

Display* xDisplay() {
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

void movePointer(int x, int y) {
    XTestFakeMotionEvent(xDisplay(), -1, x, y, CurrentTime);
    XFlush(xDisplay());
}

void pressButton(bool down) {
    XTestFakeButtonEvent(xDisplay(), 1, down ? True : False, CurrentTime);
    XFlush(xDisplay());
}

// One pointer event every tick: onto the source, press, a path to the target, a pause there
// for the drag protocol to answer, release.
gboolean tick(gpointer data) {
    auto* drag = static_cast<Drag*>(data);
    const int step = drag->step++;
    if (step == 0) {
        movePointer(drag->sourceX, drag->sourceY);
    } else if (step == 1) {
        pressButton(true);
    } else if (step < 2 + kMoveSteps) {
        const double t = double(step - 1) / kMoveSteps;
        movePointer(drag->sourceX + int((drag->targetX - drag->sourceX) * t),
                    drag->sourceY + int((drag->targetY - drag->sourceY) * t));
    } else if (step < 2 + kMoveSteps + 10) {
        movePointer(drag->targetX + (step % 2), drag->targetY);
    } else {
        pressButton(false);
        if (!drag->window) {
            drag->exitCode = 0;
            g_timeout_add(
                500,
                +[](gpointer) -> gboolean {
                    gtk_main_quit();
                    return G_SOURCE_REMOVE;
                },
                nullptr);
        }
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

gboolean startDrag(gpointer data) {
    auto* drag = static_cast<Drag*>(data);
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(drag->window), &x, &y);
    drag->sourceX = x + 20;
    drag->sourceY = y + 20;
    g_timeout_add(40, tick, drag);
    return G_SOURCE_REMOVE;
}

void onDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer d) {
    auto* drag = static_cast<Drag*>(d);
    if (drag->uris) {
        std::vector<gchar*> uris;
        for (auto& item : drag->items) uris.push_back(item.data());
        uris.push_back(nullptr);
        gtk_selection_data_set_uris(data, uris.data());
    } else {
        gtk_selection_data_set_text(data, drag->items.front().c_str(), -1);
    }
}

gboolean onFailed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer d) {
    static_cast<Drag*>(d)->failed = true;
    std::printf("drag-source: failed %d\n", int(result));
    return TRUE;  // no fly-back animation
}

void onEnd(GtkWidget*, GdkDragContext* context, gpointer d) {
    auto* drag = static_cast<Drag*>(d);
    // The target finished the drop but refused it.
    if (!drag->failed && !gdk_drag_drop_succeeded(context)) {
        drag->failed = true;
        std::printf("drag-source: refused\n");
    }
    if (!drag->failed) std::printf("drag-source: dropped\n");
    drag->exitCode = drag->failed ? 1 : 0;
    gtk_main_quit();
}

gboolean giveUp(gpointer) {
    std::printf("drag-source: timed out\n");
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s X Y uris|text ITEM...\n", argv[0]);
        return 2;
    }
    Drag drag;
    drag.targetX = std::atoi(argv[1]);
    drag.targetY = std::atoi(argv[2]);
    drag.uris = std::string(argv[3]) == "uris";
    for (int i = 4; i < argc; ++i) drag.items.emplace_back(argv[i]);
    if (std::string(argv[3]) == "from" && argc == 6) {
        drag.sourceX = std::atoi(argv[4]);
        drag.sourceY = std::atoi(argv[5]);
        g_timeout_add(40, tick, &drag);
        g_timeout_add_seconds(30, giveUp, nullptr);
        gtk_main();
        return drag.exitCode;
    }

    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    if (drag.uris)
        gtk_target_list_add_uri_targets(targets, 0);
    else
        gtk_target_list_add_text_targets(targets, 0);

    drag.window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_default_size(GTK_WINDOW(drag.window), 40, 40);
    // Bottom-right of the primary monitor, away from the window under test.
    GdkRectangle monitor{};
    gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &monitor);
    gtk_window_move(GTK_WINDOW(drag.window), monitor.x + monitor.width - 50,
                    monitor.y + monitor.height - 50);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(drag.window), box);
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0,
                        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
    gtk_drag_source_set_target_list(box, targets);
    gtk_target_list_unref(targets);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(onDataGet), &drag);
    g_signal_connect(box, "drag-failed", G_CALLBACK(onFailed), &drag);
    g_signal_connect(box, "drag-end", G_CALLBACK(onEnd), &drag);
    gtk_widget_show_all(drag.window);

    g_timeout_add(300, startDrag, &drag);
    g_timeout_add_seconds(30, giveUp, nullptr);
    gtk_main();
    std::fflush(stdout);
    return drag.exitCode;
}
