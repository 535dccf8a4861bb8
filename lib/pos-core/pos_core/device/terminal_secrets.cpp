/*
 * Moves payment terminal tokens out of a new bootstrap and into the credential store, then records
 * in the bootstrap which ones were kept. Tokens are stripped first, so whatever happens in the
 * store afterwards, the caller saves a bootstrap without them. Accounts to delete are found by
 * comparing the new terminal names with those of the profile still in the database, so the caller
 * must save the new bootstrap after this step.
 */
#include "pos_core/device/terminal_secrets.hpp"

#include "pos_core/device/secret_steps.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/device/payment_terminal.hpp"
#include "pos_core/repo/profile.hpp"

namespace pos_core::device {

namespace {

constexpr logging::Target kLog{"pos_core::app"};

// The terminal names of the stored profile; none on any failure.
std::vector<std::string> previous_names(app::PosApp& app) {
  auto names = app.with_db([](db::Connection& conn) -> Result<std::vector<std::string>> {
    auto profile = TRY(repo::profile::load(conn));
    if (!profile) return std::vector<std::string>{};
    return device::payment_terminal::terminal_names(profile->bootstrap.payment_terminals);
  });
  return names ? std::move(*names) : std::vector<std::string>{};
}

}  // namespace

void stash_terminal_secrets(app::PosApp& app, erp::wire::Bootstrap& bootstrap, json::Value& json) {
  const auto pairs = device::payment_terminal::take_secrets(bootstrap.payment_terminals, json);
  const auto current_list = device::payment_terminal::terminal_names(bootstrap.payment_terminals);
  const device::payment_terminal::NameSet current(current_list.begin(), current_list.end());
  // Read while the database still holds the old profile. Once the new one is saved, the names of
  // departed terminals are gone and their accounts could no longer be found.
  const auto previous = previous_names(app);

  const device::credentials::SecretStore& store = *app.deps().secrets;
  device::payment_terminal::NameSet stored;
  for (const auto& [name, token] : pairs) {
    const std::string account = device::payment_terminal::account(name);
    if (!token) {
      (void)secret_remove(store, account);
      continue;
    }
    // A failed read or a missing entry falls through to the write, so an unreadable store costs an
    // extra write but does not lose the token.
    if (auto held = secret_get(store, account); held && *held == *token) {
      stored.insert(name);
      continue;
    }
    if (auto set = secret_set(store, account, *token); set)
      stored.insert(name);
    else
      kLog.warn("payment terminal secret not stored: " + set.error().message, {logging::text("terminal", name)});
  }
  // Compares names only: a terminal that stays in the list under another provider keeps its old
  // account.
  for (const auto& name : previous)
    if (!current.contains(name)) (void)secret_remove(store, device::payment_terminal::account(name));

  // Runs last, because `stored` is complete only after all writes have been tried; a terminal
  // whose write failed is not in it.
  device::payment_terminal::mark_stored(bootstrap.payment_terminals, json, stored);
}

void forget_terminal_secrets(app::PosApp& app, const std::vector<std::string>& names) {
  for (const auto& name : names) (void)secret_remove(*app.deps().secrets, device::payment_terminal::account(name));
}

}  // namespace pos_core::device
