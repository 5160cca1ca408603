// GTK, Pango and GdkPixbuf services that the platform-free Utils asks for through its hooks:
// font records, title-bar height, file icons and image conversion.
#pragma once

namespace oriole::gtk {

/// Installs the hooks; call once after GTK is initialised and before Utils is first used.
void installDesktopServices();

}  // namespace oriole::gtk
