#pragma once
// The small commands with which the pages steer their windows and the
// application. Window operations ignore their own failures; every close is a
// close request, which the shell turns into hiding.
#include <string_view>

#include "app_context/app.h"
#include "app_context/command_table.h"
#include "platform/result.h"

namespace corvane {

// Opens the product web page in the default browser (a failure is ignored),
// then requests the exit of the application with code 0. The tray item
// "quit" does the same.
void exit_app(App& app);

// `main`: show, then focus; a call from `welcome` closes it.
void start_app(App& app, std::string_view window);

// `main`: show (no focus); then close the calling window, whatever it is.
void close_splashscreen(App& app, std::string_view window);

// Hides the calling window; the program goes on in the tray.
void minimize_to_tray(App& app, std::string_view window);

void minimize_window(App& app, std::string_view window);

void close_window(App& app, std::string_view window);

// Opens the application log folder in the file manager. A folder that cannot
// be resolved is success without opening anything; a file manager that
// cannot be started is the system's error text. The folder is not created.
Status open_log_folder(App& app);

// The rows of the window and application commands, all inline.
void register_window_commands(CommandTable& table);

}  // namespace corvane
