#pragma once
// Whether the X display has an XEmbed system tray (kept apart: the X headers
// define names such as Status and None as macros).
namespace corvane::shell {

bool xembed_tray_present();

}  // namespace corvane::shell
