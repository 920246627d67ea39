/*
 * Shows a web view's script dialogs as GTK message boxes without blocking the main loop. The
 * signal handler keeps a reference to the page's dialog, shows the box and returns; the response
 * handler stores the answer and destroys the box. Destroying it deletes the shared OpenBox, which
 * closes the dialog and lets the page go on.
 */
#include "platform/shell/script_dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/shell/window_config.h"

namespace corvane::shell {
namespace {

// One reference to the page's waiting dialog; the page gets its answer when
// the owner closes it.
class PendingScriptDialog {
 public:
  explicit PendingScriptDialog(WebKitScriptDialog* dialog) : dialog_(webkit_script_dialog_ref(dialog)) {}
  ~PendingScriptDialog() {
    webkit_script_dialog_close(dialog_);
    webkit_script_dialog_unref(dialog_);
  }
  // A copy would close and release the same dialog twice.
  PendingScriptDialog(const PendingScriptDialog&) = delete;
  PendingScriptDialog& operator=(const PendingScriptDialog&) = delete;

  WebKitScriptDialog* get() const { return dialog_; }

 private:
  WebKitScriptDialog* dialog_;
};

struct OpenBox {
  PendingScriptDialog pending;
  GtkWidget* entry = nullptr;  // the prompt's text field
};

void on_response(GtkDialog* box, int response, gpointer data) {
  auto* open = static_cast<OpenBox*>(data);
  WebKitScriptDialog* dialog = open->pending.get();
  // Cancel, Escape and closing the box arrive as other codes and count as a refusal.
  const bool accepted = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Not set: the prompt answers null, as for Cancel.
      if (accepted) webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(open->entry)));
      break;
    default:
      break;
  }
  // This runs on_destroy, which deletes open, so neither open nor dialog may be used afterwards.
  gtk_widget_destroy(GTK_WIDGET(box));  // "destroy" below answers the page
}

// A box destroyed without a response ends here too, so its page still stops waiting.
void on_destroy(GtkWidget*, gpointer data) { delete static_cast<OpenBox*>(data); }

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  const char* message = webkit_script_dialog_get_message(dialog);
  std::string text = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM
                         ? "Leave this page? Changes you made may not be saved."
                         : (message != nullptr ? message : "");

  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // For a view that sits in no window, GTK returns the topmost widget, which need not be a window.
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  // The "%s" format keeps percent signs in the page's text from being read as format codes.
  GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text.c_str());
  const std::string title(kWindowTitle);
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);

  std::unique_ptr<OpenBox> open(new OpenBox{PendingScriptDialog(dialog), nullptr});
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    open->entry = gtk_entry_new();
    const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(open->entry), initial != nullptr ? initial : "");
    // Enter in the field then triggers the default response, set to OK above.
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), open->entry);
    gtk_widget_show(open->entry);
  }
  // From here the box's destroy signal owns the state.
  OpenBox* raw = open.release();
  g_signal_connect(box, "response", G_CALLBACK(on_response), raw);
  g_signal_connect(box, "destroy", G_CALLBACK(on_destroy), raw);
  gtk_widget_show(box);
  // TRUE keeps WebKit from showing its own box; the reference held in OpenBox keeps the dialog
  // pending after this return.
  return TRUE;
}

}  // namespace

void show_script_dialogs_as_message_boxes(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace corvane::shell
