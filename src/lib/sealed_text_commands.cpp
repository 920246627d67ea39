/*
 * Seals texts for the pages and opens them again with the user's protector, which is looked up
 * from the data folder on each call. Sealing puts a fixed prefix before the protector's output;
 * unsealing checks and strips that prefix before it asks the protector. Both replies are quoted as
 * JSON strings.
 */
#include "lib/sealed_text_commands.h"

#include <string_view>

#include "platform/json/writer.h"
#include "platform/secret/protector.h"

namespace corvane {
namespace {

struct SealTextArgs {
  std::string text;
};

struct UnsealTextArgs {
  std::string sealed;
};

Result<SealTextArgs> read_seal_text(const ArgumentReader& in, const CommandCall&) {
  SealTextArgs a;
  CORVANE_READ(a.text, in.text("text"));
  return a;
}

Result<UnsealTextArgs> read_unseal_text(const ArgumentReader& in, const CommandCall&) {
  UnsealTextArgs a;
  CORVANE_READ(a.sealed, in.text("sealed"));
  return a;
}

// The returned pointer is borrowed: callers must not delete it.
Result<secret::Protector*> protector_of(App& app) {
  auto folder = app.data_folder();
  if (!folder) return make_error("No data folder for the protection key");
  return &secret::user_protector(*folder);
}

Result<std::string> seal_text_command(App& app, const SealTextArgs& args) {
  auto protector = protector_of(app);
  if (!protector) return protector.failure();
  auto sealed = (*protector)->protect(args.text);
  if (!sealed) return make_error("The value cannot be sealed: " + sealed.error());
  return json::quoted(kSealedTextPrefix + *sealed);
}

Result<std::string> unseal_text_command(App& app, const UnsealTextArgs& args) {
  static constexpr std::string_view kUnreadable = "The stored value cannot be unsealed";
  std::string_view sealed = args.sealed;
  // rfind from position 0 matches only at the start, so a prefix further in is refused, before the
  // data folder is needed.
  if (sealed.rfind(kSealedTextPrefix, 0) != 0) return make_error(std::string(kUnreadable));
  sealed.remove_prefix(std::string_view(kSealedTextPrefix).size());
  auto protector = protector_of(app);
  if (!protector) return protector.failure();
  auto plain = (*protector)->unprotect(sealed);
  // The protector's own error is dropped: a failed unprotect reads the same to the page as a
  // missing prefix.
  if (!plain) return make_error(std::string(kUnreadable));
  return json::quoted(*plain);
}

}  // namespace

void register_sealed_text_commands(CommandTable& table) {
  table.add<SealTextArgs>("seal_text", RunMode::Task, read_seal_text, seal_text_command);
  table.add<UnsealTextArgs>("unseal_text", RunMode::Task, read_unseal_text, unseal_text_command);
}

}  // namespace corvane
