#pragma once
// Hands every command of the pages whose name does not begin with "shell."
// to the dispatcher, and its answer back to the page.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app_context/app.h"

namespace corvane {

class PageCommands {
 public:
  explicit PageCommands(App& app);
  ~PageCommands();

  // respond(ok, text): the reply as JSON text, or the rejection text.
  void handle(std::string window, std::string name, nlohmann::json args,
              std::function<void(bool ok, std::string text)> respond);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
