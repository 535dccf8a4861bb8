/*
 * Turns the shared state enumerations into text and back. Both directions use the word lists
 * registered with the JSON layer, so the database text and the JSON text cannot drift apart.
 * Stored states fall back to a fixed value when unknown, whereas an unknown terminal provider
 * gives none.
 */
#include "pos_core/types/states.hpp"

#include <string>

namespace pos_core::types {

namespace {
// Matching is exact, so "Done" is unknown and gives the fallback.
template <class E>
E parse_or(std::string_view t, E fallback) {
  if (auto e = json::enum_from_text<E>(t)) return *e;
  return fallback;
}
}  // namespace

std::string_view text(DocSyncState s) { return json::enum_text(s); }
std::string_view text(OutboxState s) { return json::enum_text(s); }
std::string_view text(TillRole r) { return json::enum_text(r); }
std::string_view text(PaymentTerminalProvider p) { return json::enum_text(p); }

std::string_view name(SyncPhase p) {
  switch (p) {
    case SyncPhase::Idle: return "Idle";
    case SyncPhase::PullingReference: return "PullingReference";
    case SyncPhase::Pushing: return "Pushing";
    case SyncPhase::PullingChanges: return "PullingChanges";
    case SyncPhase::Offline: return "Offline";
    case SyncPhase::Backoff: return "Backoff";
    case SyncPhase::NeedsAttention: return "NeedsAttention";
  }
  // Reached only by a value outside the enumeration; with no default case, compilers can warn
  // about a phase left out of the switch.
  return "Idle";
}

DocSyncState parse_doc_sync_state(std::string_view t) { return parse_or(t, DocSyncState::Queued); }
OutboxState parse_outbox_state(std::string_view t) { return parse_or(t, OutboxState::Pending); }
TillRole parse_till_role(std::string_view t) { return parse_or(t, TillRole::Standalone); }

std::optional<PaymentTerminalProvider> parse_payment_terminal_provider(std::string_view t) {
  // Trimming and dropping every non-alphanumeric character come to the same
  // thing: keep ASCII letters (lower-cased) and digits only.
  std::string key;
  for (char c : t) {
    if (c >= 'A' && c <= 'Z')
      key += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      key += c;
  }
  // The long name folds to a key that is not the registered "networkecr", so it needs its own
  // match.
  if (key == "networkinternationalecr") return PaymentTerminalProvider::NetworkEcr;
  return json::enum_from_text<PaymentTerminalProvider>(key);
}

}  // namespace pos_core::types
