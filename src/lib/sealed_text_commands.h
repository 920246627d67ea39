#pragma once
// seal_text and unseal_text: the pages keep sign-in states in web storage;
// these seal such a text with the per-user key that protects schedules.json
// and open it again, so nothing secret lies in web storage in the clear.
#include "app_context/command_table.h"

namespace corvane {

// The sealed form: the prefix below and the protector's text.
inline constexpr const char* kSealedTextPrefix = "zentaro-corvane-sealed:";

// Adds seal_text ({text} -> the sealed form) and unseal_text ({sealed} -> the
// text; "The stored value cannot be unsealed" for a text that is not a
// sealed form of this user's key: changed, another user's, a lost key).
void register_sealed_text_commands(CommandTable& table);

}  // namespace corvane
