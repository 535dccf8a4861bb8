// What the outlet hub's router hands its method dispatcher and what comes
// back, and the small rules every method handler shares.
//
// `HubRequest` is one call of "/api/method/NAME" from a paired till (or a
// screen calling an extension's method). `HubReply` is a JSON value (sent as
// {"message": value}), an array written ahead (sent the same way, its text
// as it stands), a file answer (update downloads), a `HubError`, or a
// `PollWait`: a long poll that found nothing yet and waits until the push
// state rises above `seen` by a publish of one of `kinds` (none named: of
// any kind) or `deadline` passes, then runs `resume` (on a task-pool
// thread) for the next reply. `settle` finishes such a reply by
// blocking, for callers that are not the HTTPS server.
//
// `arg_str`: a member that is a JSON text, trimmed; none when absent, not a
// text or blank. `check_id(value, label)`: a document id as tills send it:
// none gives validation label + " is required", more than 64 bytes or a
// character other than an ASCII letter, digit or "-" "Invalid " + label (an
// empty text passes). `own_device_arg`: "device_id" read with arg_str; Absent
// without one, Yes when it names the caller's device (hub::same_device).
// `terminal_may_call` is the confirmation and device-type gate: allowed
// without access rules and for the six set-up methods; an unconfirmed till
// otherwise gets 503 kNotConfirmed; a confirmed type the rules refuse gets
// 417 "permission" "A TYPE device may not do this on the branch master
// (METHOD)".
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pos_core/extension/hub.hpp"
#include "pos_core/hub/lan.hpp"
#include "pos_core/hub/push.hpp"
#include "pos_core/hub/service.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/json/written.hpp"

namespace pos_core::hub::service {

inline constexpr std::string_view kNotConfirmed =
    "A manager has not confirmed this device on the branch master yet; it can only set itself up until then";

struct HubRequest {
  std::string method;
  std::vector<std::pair<std::string, std::string>> query;
  std::optional<std::string> authorization;
  std::optional<std::string> host;
  json::Value params = json::Value::object();
  bool get = false;
  std::optional<IpAddress> peer;
};

struct FileAnswer {
  std::string body;
  std::uint16_t status = 200;
  std::optional<std::string> content_type;
  std::optional<std::string> content_disposition;
};

struct HubReply;

struct PollWait {
  std::chrono::steady_clock::time_point deadline;
  std::uint64_t seen = 0;
  std::function<HubReply()> resume;
  std::vector<std::string> kinds;
};

struct HubReply {
  std::variant<json::Value, FileAnswer, HubError, PollWait, json::WrittenArray> value;

  HubReply(json::Value v) : value(std::move(v)) {}
  HubReply(json::WrittenArray w) : value(std::move(w)) {}
  HubReply(extension::hub::HubAnswer a)
      : value(std::visit([](auto&& v) -> decltype(value) { return std::move(v); }, std::move(a))) {}
  HubReply(FileAnswer f) : value(std::move(f)) {}
  HubReply(HubError e) : value(std::move(e)) {}
  HubReply(PollWait w) : value(std::move(w)) {}

  const json::Value* json() const { return std::get_if<json::Value>(&value); }
  const HubError* error() const { return std::get_if<HubError>(&value); }
  const FileAnswer* file() const { return std::get_if<FileAnswer>(&value); }
  const json::WrittenArray* written() const { return std::get_if<json::WrittenArray>(&value); }
  bool waiting() const { return std::holds_alternative<PollWait>(value); }
};

HubReply settle(HubReply reply, const push::PushState& push);

std::optional<std::string> arg_str(const json::Value& args, std::string_view key);
std::expected<std::string, HubError> check_id(std::optional<std::string> value, std::string_view label);

enum class OwnDevice { Yes, No, Absent };
OwnDevice own_device_arg(const json::Value& args, std::string_view caller_device_id);

std::optional<HubError> terminal_may_call(const extension::TerminalAccess* rules, const TerminalCtx& terminal,
                                          std::string_view method);

}  // namespace pos_core::hub::service
