/*
 * Takes tokens out of the terminals' configs and later flags the terminals whose token is held
 * elsewhere, keeping the typed list and the raw JSON in step. Tokens are read from the raw list
 * alone, but both forms are cleaned. Names are trimmed on both ways through, so a name handed out
 * by take_secrets matches again in mark_stored. Without a raw array the raw pass is skipped and
 * the typed one still runs.
 */
#include "pos_core/device/payment_terminal.hpp"

#include <algorithm>

#include "pos_core/base/text.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::device::payment_terminal {

namespace {

// Every member of that key (a raw text may repeat one).
void remove_key(json::Value& object, std::string_view key) {
  auto& members = object.as_object();
  std::erase_if(members, [&](const json::Member& m) { return m.key == key; });
}

bool is_cloud(const json::Value& element) {
  const json::Value* provider = element.find("provider");
  if (!provider || !provider->is_string()) return false;
  return types::parse_payment_terminal_provider(provider->as_string()) == types::PaymentTerminalProvider::PineLabsCloud;
}

json::Array* raw_terminals(json::Value& json) {
  json::Value* list = json.find("payment_terminals");
  return list && list->is_array() ? &list->as_array() : nullptr;
}

}  // namespace

std::string account(std::string_view name) { return std::string(kAccountPrefix) + std::string(name); }

std::optional<std::string> entry_name(const json::Value& element) {
  const json::Value* name = element.find("name");
  if (!name) return std::nullopt;
  if (name->is_number()) return json::to_string(*name);
  if (name->is_string()) return std::string(text::trim(name->as_string()));
  return std::nullopt;
}

std::vector<TerminalSecret> take_secrets(Terminals& terminals, json::Value& json) {
  std::vector<TerminalSecret> out;
  if (json::Array* list = raw_terminals(json)) {
    for (json::Value& element : *list) {
      json::Value* config = element.find("config");
      // An entry without an object config is left untouched, and remove_key relies on this check
      // because it treats its argument as an object.
      if (!config || !config->is_object()) continue;
      std::optional<std::string> token;
      if (const json::Value* t = config->find(kTokenKey); t && t->is_string() && !text::is_blank(t->as_string()))
        token = t->as_string();
      // The token is copied before this point because erasing members can invalidate t, which
      // points into the config.
      remove_key(*config, kTokenKey);
      remove_key(*config, kStoredKey);
      auto name = entry_name(element);
      // Name and provider decide only what is reported; the members are already gone from the
      // other terminals too.
      if (name && !name->empty() && is_cloud(element)) out.push_back({std::move(*name), std::move(token)});
    }
  }
  for (auto& t : terminals) {
    if (!t.config.is_object()) continue;
    remove_key(t.config, kTokenKey);
    remove_key(t.config, kStoredKey);
  }
  return out;
}

// Flags are only ever set here, never cleared, so an old flag on a terminal outside the set stays
// unless take_secrets ran first.
void mark_stored(Terminals& terminals, json::Value& json, const NameSet& stored) {
  if (json::Array* list = raw_terminals(json)) {
    for (json::Value& element : *list) {
      json::Value* config = element.find("config");
      auto name = entry_name(element);
      if (config && config->is_object() && name && stored.contains(*name)) config->set(kStoredKey, true);
    }
  }
  for (auto& t : terminals)
    if (t.config.is_object() && stored.contains(text::trim(t.name))) t.config.set(kStoredKey, true);
}

std::vector<std::string> terminal_names(const Terminals& terminals) {
  std::vector<std::string> out;
  for (const auto& t : terminals) {
    std::string_view name = text::trim(t.name);
    if (!name.empty()) out.emplace_back(name);
  }
  return out;
}

std::optional<std::string> config_text(const json::Value& config, std::string_view key) {
  const json::Value* v = config.find(key);
  if (!v) return std::nullopt;
  if (v->is_number()) return json::to_string(*v);
  if (v->is_string()) {
    std::string_view s = text::trim(v->as_string());
    // A blank string counts as missing here, whereas entry_name gives an empty string for it.
    if (s.empty()) return std::nullopt;
    return std::string(s);
  }
  return std::nullopt;
}

}  // namespace pos_core::device::payment_terminal
