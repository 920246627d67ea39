/*
 * Carries out the operations that pages call by names beginning with "shell.". The handler picks a
 * branch by name: short operations answer before it returns, while dialogs move the call into a
 * heap object that the response signal answers and frees. Files chosen in a dialog are remembered
 * per window in picked_, and reading or writing text is refused for other paths, so a dialog has
 * to come first. Since the branches call GTK directly, calls must arrive on the main thread.
 */
#include "platform/shell/shell_bindings.h"

#include "platform/log/log.h"
#include "platform/opener/opener.h"
#include "platform/paths/known_folders.h"
#include "platform/shell/link_rules.h"

#include <gtk/gtk.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace corvane::shell {
namespace {

// 64 MiB, or 67,108,864 bytes; a file of exactly this size is still read.
constexpr std::uintmax_t kMaxReadBytes = 64u << 20;

using nlohmann::json;

// A missing key, a value that is not text and args that are not an object look the same to the
// caller, so one value_or default covers them. An empty text still counts as a value.
std::optional<std::string> text_arg(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only a JSON true counts; the number 1 or the text "true" gives false.
bool bool_arg(const json& args, const char* key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

void add_filters(GtkFileChooser* chooser, const json& args) {
  // The contains test must come before the lookup, because operator[] on a const json object is
  // undefined for a missing key.
  if (!args.is_object() || !args.contains("filters") || !args["filters"].is_array()) return;
  for (const auto& f : args["filters"]) {
    if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name = f.contains("name") && f["name"].is_string() ? f["name"].get<std::string>() : "";
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) continue;
      std::string pattern = "*." + e.get<std::string>();
      // "txt" becomes "*.txt", but "*" would become "*.*" and hide names without a dot, so it
      // stands for itself.
      if (e.get<std::string>() == "*") pattern = "*";
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    // The chooser takes ownership of the filter, so it is not released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void set_default_path(GtkFileChooser* chooser, const json& args, bool saving) {
  auto path = text_arg(args, "defaultPath");
  if (!path || path->empty()) return;
  std::filesystem::path p(*path);
  if (std::filesystem::is_directory(p)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
  } else if (saving) {
    // A file to be saved may not exist yet, so folder and name are set apart: "/home/a/notes.txt"
    // opens "/home/a" with "notes.txt" filled in. A bare "notes.txt" has no parent and sets the
    // name only.
    if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  } else {
    gtk_file_chooser_set_filename(chooser, p.c_str());
  }
}

// What a file dialog needs once the user responds. It holds a plain pointer to the bindings, so
// they must outlive an open dialog.
struct DialogJob {
  ShellBindings* bindings;
  PageCall call;
  std::function<void(DialogJob&, GtkNativeDialog*, int)> finish;
};

// Takes the job back from the signal and frees it on return. The dialog is released last because
// finish still reads the chosen names from it; the reference dropped is the one its creation
// returned.
void on_native_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
  job->finish(*job, dialog, response);
  g_object_unref(dialog);
}

// Gives picked and requested paths one spelling to compare: "/a/./b/../c.txt" becomes "/a/c.txt".
// It works on the text without asking the disk, so a file that does not exist yet is no obstacle.
std::string normalised(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

ShellBindings::ShellBindings(GtkShell& shell, std::optional<std::string> deep_link)
    : shell_(shell), deep_link_(std::move(deep_link)) {}

void ShellBindings::handle(PageCall call) {
  // This refers into call, so a branch that moves call away must not read name afterwards.
  const std::string& name = call.name;
  if (name == "shell.window.minimize") {
    shell_.minimize_window(call.window);
    call.answer(nullptr);
  } else if (name == "shell.window.toggle_maximize") {
    shell_.toggle_maximize(call.window);
    call.answer(nullptr);
  } else if (name == "shell.window.start_dragging") {
    shell_.start_dragging(call.window);
    call.answer(nullptr);
  } else if (name == "shell.dialog.open") {
    // The dialogs take the call by value because their answer comes after this method has
    // returned.
    open_dialog(std::move(call));
  } else if (name == "shell.dialog.save") {
    save_dialog(std::move(call));
  } else if (name == "shell.dialog.message") {
    message_dialog(std::move(call));
  } else if (name == "shell.fs.read_text_file") {
    read_text_file(call);
  } else if (name == "shell.fs.write_text_file") {
    write_text_file(call);
  } else if (name == "shell.path.desktop_dir") {
    auto desktop = paths::desktop_folder();
    if (desktop) call.answer(desktop->string());
    else call.reject("the Desktop folder cannot be resolved");
  } else if (name == "shell.path.join") {
    if (!call.args.is_object() || !call.args.contains("parts") || !call.args["parts"].is_array()) {
      call.reject("shell.path.join expects a list of path texts");
      return;
    }
    std::filesystem::path joined;
    for (const auto& p : call.args["parts"]) {
      if (!p.is_string()) {
        call.reject("shell.path.join expects a list of path texts");
        return;
      }
      // An absolute part replaces what was joined before it: "/a" and "b" give "/a/b", but "/a"
      // and "/b" give "/b". An empty list answers with an empty text.
      joined /= p.get<std::string>();
    }
    call.answer(joined.string());
  } else if (name == "shell.opener.open_url") {
    auto url = text_arg(call.args, "url");
    if (!url || !is_external_link_allowed(*url)) {
      call.reject("only http, https, mailto and tel addresses can be opened");
      return;
    }
    // The opener reports success as an empty text.
    if (auto err = opener::open_with_system(*url); !err.empty()) call.reject(err);
    else call.answer(nullptr);
  } else if (name == "shell.log") {
    std::string level = text_arg(call.args, "level").value_or("info");
    std::string location = text_arg(call.args, "location").value_or("");
    std::string message = text_arg(call.args, "message").value_or("");
    // An unknown level is logged as info rather than refused.
    log::Level l = level == "error" ? log::Level::Error
                   : level == "warn" ? log::Level::Warn
                   : level == "debug" ? log::Level::Debug
                                      : log::Level::Info;
    std::string target = location.empty() ? "webview" : "webview:" + location;
    log::write(l, target, message);
    call.answer(nullptr);
  } else if (name == "shell.deep_link.get_current") {
    // The link is sent as a list of one and is not cleared, so asking again gives the same answer.
    if (deep_link_) call.answer(json::array({*deep_link_}));
    else call.answer(nullptr);
  } else {
    // Unknown names are answered as well, so the page is not left waiting for a reply.
    call.reject("shell operation " + name + " is not allowed");
  }
}

void ShellBindings::open_dialog(PageCall call) {
  bool directory = bool_arg(call.args, "directory");
  bool multiple = bool_arg(call.args, "multiple");
  std::string title = text_arg(call.args, "title").value_or(directory ? "Select Folder" : "Open File");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), shell_.gtk_window(call.window),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  add_filters(chooser, call.args);
  set_default_path(chooser, call.args, false);
  // The call moves into the job here, so its title, filters and default path have to be read
  // before this point.
  auto* job = new DialogJob{this, std::move(call), [multiple](DialogJob& j, GtkNativeDialog* d, int response) {
                              // Cancelling is not an error: the page gets null.
                              if (response != GTK_RESPONSE_ACCEPT) {
                                j.call.answer(nullptr);
                                return;
                              }
                              json picked = json::array();
                              GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                              for (GSList* f = files; f != nullptr; f = f->next) {
                                std::string path = static_cast<char*>(f->data);
                                // The page receives the path as the chooser spelled it, and the
                                // set keeps the normalised form, which the file operations compute
                                // again before they look it up. A picked folder is entered as
                                // itself, without the files in it.
                                j.bindings->picked_[j.call.window].insert(normalised(path));
                                picked.push_back(path);
                              }
                              // GTK hands over both the list and each name in it, so both are
                              // freed.
                              g_slist_free_full(files, g_free);
                              // With multiple set, even one file is answered as a list; otherwise
                              // the page gets the bare path.
                              if (multiple) j.call.answer(picked);
                              else j.call.answer(picked.empty() ? json(nullptr) : picked[0]);
                            }};
  g_signal_connect(dialog, "response", G_CALLBACK(on_native_response), job);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void ShellBindings::save_dialog(PageCall call) {
  std::string title = text_arg(call.args, "title").value_or("Save File");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), shell_.gtk_window(call.window),
                                                             GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // The chooser asks before it accepts an existing file, which matters because write_text_file
  // empties the file it opens.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, call.args);
  set_default_path(chooser, call.args, true);
  auto* job = new DialogJob{this, std::move(call), [](DialogJob& j, GtkNativeDialog* d, int response) {
                              if (response != GTK_RESPONSE_ACCEPT) {
                                j.call.answer(nullptr);
                                return;
                              }
                              char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                              // A choice that has no local path gives no name and is answered like
                              // a cancel.
                              if (file == nullptr) {
                                j.call.answer(nullptr);
                                return;
                              }
                              std::string path = file;
                              g_free(file);
                              // This entry lets the window write the file and also read it back
                              // later.
                              j.bindings->picked_[j.call.window].insert(normalised(path));
                              j.call.answer(path);
                            }};
  g_signal_connect(dialog, "response", G_CALLBACK(on_native_response), job);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void ShellBindings::message_dialog(PageCall call) {
  std::string message = text_arg(call.args, "message").value_or("");
  std::string title = text_arg(call.args, "title").value_or("Zentaro Corvane");
  std::string kind = text_arg(call.args, "kind").value_or("info");
  std::string buttons = text_arg(call.args, "buttons").value_or("ok");
  // Unknown kinds fall back to an info box, and unknown button sets to a single OK.
  GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR
                        : kind == "warning" ? GTK_MESSAGE_WARNING
                                            : GTK_MESSAGE_INFO;
  GtkButtonsType btns = buttons == "yes_no" ? GTK_BUTTONS_YES_NO
                        : buttons == "ok_cancel" ? GTK_BUTTONS_OK_CANCEL
                                                : GTK_BUTTONS_OK;
  GtkWidget* dialog = gtk_message_dialog_new(shell_.gtk_window(call.window), GTK_DIALOG_MODAL, type, btns, "%s",
                                             message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // The call has to outlive this method, so it waits on the heap until the response handler takes
  // it over.
  auto* job = new PageCall(std::move(call));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                     std::unique_ptr<PageCall> c(static_cast<PageCall*>(data));
                     // No, Cancel and closing the box all answer false.
                     bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
                     gtk_widget_destroy(GTK_WIDGET(d));
                     c->answer(yes);
                   }),
                   job);
  gtk_widget_show(dialog);
}

void ShellBindings::read_text_file(PageCall& call) {
  auto path = text_arg(call.args, "path");
  // A window that has picked nothing gets an empty set here and is refused. A missing path is
  // refused with the same text.
  if (!path || !picked_[call.window].contains(normalised(*path))) {
    call.reject("reading this path is not allowed: pick the file in a dialog first");
    return;
  }
  std::error_code ec;
  // With the error code, a file deleted since it was picked becomes a rejection instead of an
  // exception.
  auto size = std::filesystem::file_size(*path, ec);
  if (ec) {
    call.reject("cannot read " + *path + ": " + ec.message());
    return;
  }
  if (size > kMaxReadBytes) {
    call.reject("cannot read " + *path + ": the file is too large");
    return;
  }
  std::ifstream in(*path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened has the fail flag set without end-of-file, and is caught here.
  if (!in && !in.eof()) {
    call.reject("cannot read " + *path);
    return;
  }
  // The reply is JSON, so bytes that are not valid UTF-8 reach the page as replacement characters.
  call.answer(text);
}

void ShellBindings::write_text_file(PageCall& call) {
  auto path = text_arg(call.args, "path");
  auto contents = text_arg(call.args, "contents");
  if (!path || !picked_[call.window].contains(normalised(*path))) {
    call.reject("writing this path is not allowed: pick the file in a dialog first");
    return;
  }
  // This must come before the file is opened, since opening empties it. An empty text is allowed
  // and leaves an empty file.
  if (!contents) {
    call.reject("shell.fs.write_text_file expects the contents as text");
    return;
  }
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  out << *contents;
  // Flushing now brings out errors from buffered data, such as a full disk, while they can still
  // be reported; the destructor would swallow them.
  out.flush();
  if (!out) {
    call.reject("cannot write " + *path);
    return;
  }
  call.answer(nullptr);
}

}  // namespace corvane::shell
