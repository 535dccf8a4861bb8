#include "pos_core/hub/service.hpp"

#include "pos_core/erp/wire/de.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::hub::service {

HubError HubError::permission(std::string m) { return {std::move(m), "PermissionError", "permission", 403, false}; }
HubError HubError::validation(std::string m) { return {std::move(m), "ValidationError", "validation", 417, false}; }
HubError HubError::unavailable(std::string m) {
  return {std::move(m), "ServiceUnavailable", "unavailable", 503, true};
}
HubError HubError::pairing_code(std::string m) {
  return {std::move(m), "PairingCodeError", "pairing_code", 417, false};
}
HubError HubError::not_found(std::string m) { return {std::move(m), "DoesNotExistError", "not_found", 404, false}; }
HubError HubError::internal(std::string m) { return {std::move(m), "InternalError", "internal", 500, true}; }

namespace {

const json::Value* member(const json::Value& payload, std::string_view key) {
  return payload.is_object() ? payload.find(key) : nullptr;
}

}  // namespace

std::optional<std::string> pv_str(const json::Value& payload, std::string_view key) {
  const json::Value* v = member(payload, key);
  if (!v) return std::nullopt;
  if (const std::string* s = v->if_string()) {
    if (text::is_blank(*s)) return std::nullopt;
    return *s;
  }
  if (v->is_number()) return erp::wire::de::number_text(*v);
  return std::nullopt;
}

Decimal pv_dec(const json::Value& payload, std::string_view key) {
  auto s = pv_str(payload, key);
  if (!s) return Decimal();
  auto d = Decimal::from_text(text::trim(*s));
  return d ? *d : Decimal();
}

bool pv_flag(const json::Value& payload, std::string_view key) {
  const json::Value* v = member(payload, key);
  return v && erp::wire::de::flag(*v);
}

}  // namespace pos_core::hub::service
