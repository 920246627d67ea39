/*
 * Wraps a page's call in a CommandCall and passes it to a dispatcher built over the application's
 * command table; the reply returns through respond as a success flag and a text.
 */
#include "lib/page_commands.h"

#include "lib/application_commands.h"
#include "lib/dispatcher.h"

namespace corvane {

struct PageCommands::Impl {
  explicit Impl(App& app) : dispatcher(app, application_command_table()) {}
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

PageCommands::PageCommands(App& app) : impl_(std::make_unique<Impl>(app)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
PageCommands::~PageCommands() = default;

}  // namespace corvane
