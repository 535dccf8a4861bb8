// The outlet-hub side of an application: a family of hub methods it answers
// (`HubExtension`), the rules for the device types of its paired tills
// (`TerminalAccess`), and who is calling (`HubCaller`, `ClientCtx`).
//
// A hub extension serves the methods under one of the identifiers' extra
// method prefixes; the hub's routing hands it the method without that prefix.
// Its calls are blocking and run on the task pool, never on the accept loop.
// A method answers a JSON value, or an array whose elements it keeps
// written between calls (`HubAnswer`), which the hub sends as it stands.
// `topics` names what a caller follows on the extension's event stream;
// `check_client` admits a kind of screen with its scope (asked before a
// screen pairing code is stored).
//
// Thread safety: implementations are shared and called from any thread at
// once. The records are plain values.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos_core/hub/service.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/json/written.hpp"

namespace pos_core::extension::hub {

// A screen (kitchen display) as a caller: its session on the hub.
struct ClientCtx {
  std::string client_id;
  std::string extension;
  std::string kind;
  std::string name;
  json::Value scope;
};

// A paired till as a caller.
using TerminalCaller = pos_core::hub::service::TerminalCtx;

using HubCaller = std::variant<TerminalCaller, ClientCtx>;

// What a method answers: a JSON value, or an array whose elements were
// written ahead (json/written.hpp), sent as it stands.
using HubAnswer = std::variant<json::Value, json::WrittenArray>;

template <class T>
using HubResult = std::expected<T, pos_core::hub::service::HubError>;

// An answer as a JSON value (an array written ahead parsed back), for
// callers that look into it.
inline json::Value answer_value(HubAnswer answer) {
  if (const auto* written = std::get_if<json::WrittenArray>(&answer)) return written->value();
  return std::get<json::Value>(std::move(answer));
}
inline HubResult<json::Value> answer_value(HubResult<HubAnswer> answer) {
  if (!answer) return std::unexpected(std::move(answer).error());
  return answer_value(std::move(*answer));
}

class HubExtension {
 public:
  virtual ~HubExtension() = default;
  // A valid app name.
  virtual std::string_view name() const = 0;
  // One of the identifiers' extra method prefixes.
  virtual std::string_view method_prefix() const = 0;
  virtual HubResult<HubAnswer> handle(const HubCaller& caller, std::string_view method,
                                      const json::Value& params) const = 0;
  // The topics this caller may follow on the extension's events.
  virtual HubResult<std::vector<std::string>> topics(const HubCaller& caller) const = 0;
  virtual HubResult<void> check_client(std::string_view kind, const json::Value& params) const = 0;
};

class TerminalAccess {
 public:
  virtual ~TerminalAccess() = default;
  virtual std::vector<std::string> device_types() const = 0;
  virtual bool may_call(std::string_view device_type, std::string_view method) const = 0;
  virtual bool may_push(std::string_view device_type, std::string_view aggregate_type,
                        std::string_view operation) const = 0;
  // None: a device may be confirmed with that type; else the refusal shown.
  virtual std::optional<std::string> may_confirm(std::string_view device_type, const json::Value& details) const = 0;
};

}  // namespace pos_core::extension::hub

namespace pos_core::extension {
using hub::HubExtension;
using hub::TerminalAccess;
}  // namespace pos_core::extension
