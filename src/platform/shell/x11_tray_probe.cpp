/*
 * Tells whether a tray runs by asking X who owns the tray selection of the default screen,
 * `_NET_SYSTEM_TRAY_S0` for screen 0.
 */
#include "platform/shell/x11_tray_probe.h"

#include <gdk/gdkx.h>

#include <string>

namespace corvane::shell {

bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  // The Xlib calls below need a GDK display that is backed by X11.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  Atom selection = XInternAtom(x, name.c_str(), False);
  return XGetSelectionOwner(x, selection) != None;
}

}  // namespace corvane::shell
