// Small enumerations shared by many modules: a document's sync state, an
// outbox row's state, this till's role, the sync cycle's phase and the kind of
// card payment terminal.
//
// Each enumeration (but SyncPhase) has one lower-case snake_case text form per
// value; that text is what the database stores and what JSON carries. Reading
// a stored column is lenient (unknown text falls back to a fixed value);
// reading JSON is strict (json::Codec refuses unknown text with the
// "unknown variant" message).
//
// Pure functions and constants; safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "pos_core/json/record.hpp"

namespace pos_core::types {

enum class DocSyncState { Local, Queued, AtHub, Synced, Error, Blocked, Refused };
enum class OutboxState { Pending, Leased, Retry, Blocked, Done };
enum class TillRole { Standalone, Hub, Terminal };
enum class SyncPhase { Idle, PullingReference, Pushing, PullingChanges, Offline, Backoff, NeedsAttention };
enum class PaymentTerminalProvider { UpiQr, PineLabsCloud, Geidea, NetworkEcr, BankEcr };

// The text form of a value ("at_hub", "leased", "terminal", "upiqr", ...).
std::string_view text(DocSyncState s);
std::string_view text(OutboxState s);
std::string_view text(TillRole r);
std::string_view text(PaymentTerminalProvider p);
// The phase's name as logs show it ("PullingReference").
std::string_view name(SyncPhase p);

// Lenient readers of stored text; they never fail.
DocSyncState parse_doc_sync_state(std::string_view text);  // unknown: Queued
OutboxState parse_outbox_state(std::string_view text);     // unknown: Pending
TillRole parse_till_role(std::string_view text);           // unknown: Standalone

// Recognises a provider's name written with any letter case, spaces, hyphens
// or other separators ("UPI-QR", "Network International ECR").
std::optional<PaymentTerminalProvider> parse_payment_terminal_provider(std::string_view text);

}  // namespace pos_core::types

namespace pos_core::json {

TAVELO_ENUM_TEXT(types::DocSyncState, "DocSyncState",
                 {{E::Local, "local"},
                  {E::Queued, "queued"},
                  {E::AtHub, "at_hub"},
                  {E::Synced, "synced"},
                  {E::Error, "error"},
                  {E::Blocked, "blocked"},
                  {E::Refused, "refused"}});

TAVELO_ENUM_TEXT(types::OutboxState, "OutboxState",
                 {{E::Pending, "pending"},
                  {E::Leased, "leased"},
                  {E::Retry, "retry"},
                  {E::Blocked, "blocked"},
                  {E::Done, "done"}});

TAVELO_ENUM_TEXT(types::TillRole, "TillRole",
                 {{E::Standalone, "standalone"},
                  {E::Hub, "hub"},
                  {E::Terminal, "terminal"}});

TAVELO_ENUM_TEXT(types::PaymentTerminalProvider, "PaymentTerminalProvider",
                 {{E::UpiQr, "upiqr"},
                  {E::PineLabsCloud, "pinelabscloud"},
                  {E::Geidea, "geidea"},
                  {E::NetworkEcr, "networkecr"},
                  {E::BankEcr, "bankecr"}});

}  // namespace pos_core::json
