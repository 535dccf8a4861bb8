/*
 * Holds the rules that method handlers share: finishing a long poll by blocking, reading and
 * checking arguments, and deciding whether a till may call a method. Refusals come back as
 * HubError values for the caller to send on. Apart from settle, which waits on the push state,
 * nothing here blocks.
 */
#include "pos_core/hub/dispatch.hpp"

#include <algorithm>
#include <array>

#include "pos_core/base/text.hpp"
#include "pos_core/hub/secrets.hpp"

namespace pos_core::hub::service {

namespace {

constexpr std::array<std::string_view, 6> kSetUpMethods = {
    "sync.get_sync_capabilities", "device.register_device", "device.get_bootstrap",
    "sync.pull_changes",          "hub.heartbeat",          "hub.invoice_status"};

}  // namespace

HubReply settle(HubReply reply, const push::PushState& push) {
  // A loop, because resume may itself answer with another PollWait; it ends at the first reply of
  // another kind.
  while (auto* wait = std::get_if<PollWait>(&reply.value)) {
    push.wait_above(wait->seen, wait->deadline);
    // Moved out before the call, since assigning to reply destroys the PollWait that owns the
    // function.
    auto resume = std::move(wait->resume);
    reply = resume();
  }
  return reply;
}

std::optional<std::string> arg_str(const json::Value& args, std::string_view key) {
  const json::Value* v = args.is_object() ? args.find(key) : nullptr;
  const std::string* s = v ? v->if_string() : nullptr;
  if (!s) return std::nullopt;
  const std::string_view t = text::trim(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::expected<std::string, HubError> check_id(std::optional<std::string> value, std::string_view label) {
  if (!value) return std::unexpected(HubError::validation(std::string(label) + " is required"));
  // An id of exactly 64 bytes passes. The explicit ranges keep the test to ASCII whatever the
  // locale.
  const bool well_formed = value->size() <= 64 && std::all_of(value->begin(), value->end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
  if (!well_formed) return std::unexpected(HubError::validation("Invalid " + std::string(label)));
  return std::move(*value);
}

OwnDevice own_device_arg(const json::Value& args, std::string_view caller_device_id) {
  auto id = arg_str(args, "device_id");
  if (!id) return OwnDevice::Absent;
  return same_device(*id, caller_device_id) ? OwnDevice::Yes : OwnDevice::No;
}

std::optional<HubError> terminal_may_call(const extension::TerminalAccess* rules, const TerminalCtx& terminal,
                                          std::string_view method) {
  if (!rules) return std::nullopt;
  // Must come before the confirmation check: a till still waiting for a manager needs these
  // methods to register and fetch its bootstrap.
  if (std::find(kSetUpMethods.begin(), kSetUpMethods.end(), method) != kSetUpMethods.end()) return std::nullopt;
  // Also guards the dereferences of confirmed_type below.
  if (!terminal.confirmed_type) return HubError::unavailable(std::string(kNotConfirmed));
  if (rules->may_call(*terminal.confirmed_type, method)) return std::nullopt;
  HubError refused = HubError::validation("A " + *terminal.confirmed_type +
                                          " device may not do this on the branch master (" + std::string(method) +
                                          ")");
  // Only the code is replaced; the 417 status and "ValidationError" type set by validation stay.
  refused.code = "permission";
  return refused;
}

}  // namespace pos_core::hub::service
