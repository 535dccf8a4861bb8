// The card payment terminals' secrets inside a bootstrap.
//
// The server's bootstrap lists the outlet's payment terminals under
// "payment_terminals", each with a free-form "config" object. Terminals of
// the card-terminal provider's cloud integration (provider text read by
// types::parse_payment_terminal_provider as PineLabsCloud) carry a
// "security_token" there, which the till keeps in the keychain only, never in
// the stored bootstrap. These functions do the JSON work on both forms of
// the bootstrap (the typed terminals and the raw JSON that is stored):
//
//   take_secrets   removes "security_token" and "security_token_stored" from
//                  every terminal's config (typed and raw) and gives, in the
//                  raw list's order, (entry name, token) of each cloud
//                  terminal with an object config and a non-empty name; the
//                  token is the untrimmed string when its trimmed text is not
//                  empty, none otherwise (a name may come twice);
//   mark_stored    writes "security_token_stored": true into the config
//                  objects of the terminals whose name is in the set;
//   entry_name     a raw terminal's "name": a number's decimal text, a
//                  string trimmed (possibly empty); none for anything else;
//   terminal_names the typed terminals' trimmed names, empty ones left out,
//                  in order;
//   config_text    a config member as text: a number's decimal text, a
//                  string trimmed (none when empty), none for anything else.
//
// The keychain account of a terminal's token is kAccountPrefix + entry name.
//
// Pure; safe from any thread on values the caller owns.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/erp/wire/payments.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::device::payment_terminal {

inline constexpr std::string_view kAccountPrefix = "payment-terminal:";
inline constexpr std::string_view kTokenKey = "security_token";
inline constexpr std::string_view kStoredKey = "security_token_stored";

using Terminals = std::vector<erp::wire::BootstrapPaymentTerminal>;
using NameSet = std::set<std::string, std::less<>>;

struct TerminalSecret {
  std::string name;
  std::optional<std::string> token;
  bool operator==(const TerminalSecret&) const = default;
};

// "payment-terminal:" + name.
std::string account(std::string_view name);

std::vector<TerminalSecret> take_secrets(Terminals& terminals, json::Value& json);
void mark_stored(Terminals& terminals, json::Value& json, const NameSet& stored);
std::optional<std::string> entry_name(const json::Value& element);
std::vector<std::string> terminal_names(const Terminals& terminals);
std::optional<std::string> config_text(const json::Value& config, std::string_view key);

}  // namespace pos_core::device::payment_terminal
