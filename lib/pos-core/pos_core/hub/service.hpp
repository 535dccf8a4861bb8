// The outlet hub's error answer and its readers of pushed payloads.
//
// `HubError` is what a hub method answers a paired till or screen when it
// fails: the message, the server-style exception name, the kind code, the
// HTTP status and whether the caller may retry. Its constructors fix those
// four for each kind.
//
// The payload readers look at one member of a JSON object (anything else has
// no members): `pv_str` gives a string that holds a non-white-space character
// as sent, or a number's decimal text; `pv_dec` that text trimmed and read as
// a decimal, zero when absent or unreadable; `pv_flag` reads yes/no as the
// ERP wire does (de::flag).
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/decimal.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::hub::service {

struct HubError {
  std::string message;
  std::string exc_type;
  std::string code;
  std::uint16_t status = 500;
  bool retryable = false;

  static HubError permission(std::string message);
  static HubError validation(std::string message);
  static HubError unavailable(std::string message);
  static HubError pairing_code(std::string message);
  static HubError not_found(std::string message);
  static HubError internal(std::string message);

  bool operator==(const HubError&) const = default;
};

std::optional<std::string> pv_str(const json::Value& payload, std::string_view key);
Decimal pv_dec(const json::Value& payload, std::string_view key);
bool pv_flag(const json::Value& payload, std::string_view key);

}  // namespace pos_core::hub::service
