#include "lib/page_commands.h"

#ifdef CORVANE_HAVE_DISPATCHER
#include "lib/application_command_handlers.h"
#include "lib/dispatcher.h"
#else
#include "lib/window_commands.h"
#endif

namespace corvane {

#ifdef CORVANE_HAVE_DISPATCHER

struct PageCommands::Impl {
  explicit Impl(App& app) : dispatcher(app, application_command_handlers()) {}
  Dispatcher dispatcher;
};

void PageCommands::handle(std::string window, std::string name, nlohmann::json args,
                          std::function<void(bool, std::string)> respond) {
  CommandCall call;
  call.name = std::move(name);
  call.args = std::move(args);
  call.window = std::move(window);
  call.respond = [respond = std::move(respond)](CommandReply reply) { respond(reply.ok, std::move(reply.text)); };
  impl_->dispatcher.handle_call(std::move(call));
}

#else

// Until the dispatcher is part of the build: the window and application
// commands only.
struct PageCommands::Impl {
  explicit Impl(App& a) : app(a) {}
  App& app;
};

void PageCommands::handle(std::string window, std::string name, nlohmann::json,
                          std::function<void(bool, std::string)> respond) {
  App& app = impl_->app;
  if (name == "exit_app") exit_app(app);
  else if (name == "start_app") start_app(app, window);
  else if (name == "close_splashscreen") close_splashscreen(app, window);
  else if (name == "minimize_to_tray") minimize_to_tray(app, window);
  else if (name == "minimize_window") minimize_window(app, window);
  else if (name == "close_window") close_window(app, window);
  else if (name == "open_log_folder") {
    auto status = open_log_folder(app);
    respond(status.ok(), status.ok() ? "null" : status.error());
    return;
  } else {
    respond(false, "Command " + name + " not found");
    return;
  }
  respond(true, "null");
}

#endif

PageCommands::PageCommands(App& app) : impl_(std::make_unique<Impl>(app)) {}
PageCommands::~PageCommands() = default;

}  // namespace corvane
