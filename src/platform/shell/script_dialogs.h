#pragma once
// The pages' alert, confirm and prompt boxes (and the leave-page question),
// shown by the shell as message boxes of the application, titled with the
// product's name instead of the web view's "JavaScript - <address>".
typedef struct _WebKitWebView WebKitWebView;

namespace corvane::shell {

// Main thread: from now on the view's script dialogs are the shell's. Each
// box is modal to the view's window; the page waits for its answer as it
// would for the web view's own box.
void show_script_dialogs_as_message_boxes(WebKitWebView* view);

}  // namespace corvane::shell
