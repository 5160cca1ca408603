// A key press for end-to-end tests: moves the pointer to a point of the screen (so the window
// there has the keyboard), then presses and releases a shortcut with synthesised key events
// (XTest), as a person at the keyboard does. Exits 0 once the events are sent, 2 on bad usage,
// 3 when the display or a key is missing.
//
//   oriole-key-press X Y ACCEL      ACCEL as GTK writes it: "<Control><Alt>k", "<Shift>k"
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s X Y ACCEL\n", argv[0]);
        return 2;
    }
    if (!gtk_init_check(&argc, &argv)) return 3;
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(argv[3], &key, &mods);
    if (key == 0) {
        std::fprintf(stderr, "not an accelerator: %s\n", argv[3]);
        return 2;
    }
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    std::vector<KeyCode> held;
    for (auto [mask, keysym] : {std::pair{GDK_CONTROL_MASK, XK_Control_L},
                                {GDK_MOD1_MASK, XK_Alt_L},
                                {GDK_SHIFT_MASK, XK_Shift_L}})
        if (mods & mask) held.push_back(XKeysymToKeycode(display, keysym));
    const KeyCode code = XKeysymToKeycode(display, key);
    if (code == 0) return 3;
    for (KeyCode c : held)
        if (c == 0) return 3;
    XTestFakeMotionEvent(display, -1, std::atoi(argv[1]), std::atoi(argv[2]), CurrentTime);
    XSync(display, False);
    usleep(100 * 1000);
    for (KeyCode c : held) XTestFakeKeyEvent(display, c, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    for (auto c = held.rbegin(); c != held.rend(); ++c)
        XTestFakeKeyEvent(display, *c, False, CurrentTime);
    XSync(display, False);
    return 0;
}
